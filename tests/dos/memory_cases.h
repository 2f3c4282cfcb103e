// UPGRADE.COM in less memory than a segment: a resident program of the tests' own
// (dosemu/resident.asm) leaves it a few KiB, and DOS's memory chain is walked after the run
// (dosemu/chain.asm). Below its need the program refuses in one line, errorlevel 1, nothing
// touched; above it the run is a whole one; either way the chain is intact after.
#ifndef TESTS_MEMORY_CASES_H
#define TESTS_MEMORY_CASES_H

#include <ostream>
#include <string>
#include <vector>

#include "board.h"

struct MemoryCase {
  int kib;  // left free by the resident program
  bool refused;
};

inline void PrintTo(const MemoryCase& c, std::ostream* os) {
  *os << c.kib << " KiB";
}

// Whether out is the refusal for want of memory, its need (image, data and stack) more than
// kib KiB.
inline bool RefusedBelowTheNeed(const std::string& out, int kib) {
  const std::string before = "This program needs ", after = " KiB of free memory.\r\n";
  if (out.size() <= before.size() + after.size() || out.compare(0, before.size(), before) != 0 ||
      out.compare(out.size() - after.size(), after.size(), after) != 0)
    return false;
  const std::string need = out.substr(before.size(), out.size() - before.size() - after.size());
  return need.find_first_not_of("0123456789") == std::string::npos && std::stoi(need) > kib;
}

inline const std::vector<MemoryCase> kMemoryCases = {
    {20, true}, {32, true}, {48, true}, {52, true}, {56, false}};

inline std::string MemoryCaseName(const MemoryCase& c) {
  return "Free" + std::to_string(c.kib) + "KiB";
}

// What is wrong with a run of c on a board that held before: what the resident program and
// the chain check said (their lines), the program's standard output and errorlevel, the
// header after and whether a progress file is left.
inline std::string MemoryProblems(const MemoryCase& c, const std::string& lines,
                                  const std::string& out, int errorlevel,
                                  const std::vector<uint8_t>& before,
                                  const std::vector<uint8_t>& after, bool progressLeft) {
  std::string problems;
  const std::string left = "RESIDENT: " + std::to_string(c.kib * 64) + " paragraphs free";
  if (lines.find(left) == std::string::npos) problems += "not left as asked; ";
  if (lines.find("CHAIN: intact") == std::string::npos) problems += "the memory chain broken; ";
  if (c.refused ? !RefusedBelowTheNeed(out, c.kib) : out != std::string(kWarnings) + kDoneLine)
    problems += "standard output \"" + out + "\"; ";
  if (errorlevel != (c.refused ? 1 : 0))
    problems += "errorlevel " + std::to_string(errorlevel) + "; ";
  if (after != (c.refused ? before : Adjusted(before)))
    problems += "the header not as it should be; ";
  if (progressLeft) problems += "a progress file left; ";
  return problems.empty() ? "" : problems + "lines: " + lines;
}

#endif
