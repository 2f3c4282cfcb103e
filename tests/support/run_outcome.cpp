/*
 * Judges a run of the upgrade by comparing the file before and after it, and its output and status
 * with what the file shows. FileProblems comes first, since it counts the adjusted records that
 * SaidProblems needs; FinishProblems calls it itself for the plain run that follows. Problems are
 * gathered as lines of text, so an empty string means that nothing was wrong.
 */
#include "run_outcome.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "board.h"
#include "upgrade.h"

namespace {

// Adding one carries into the high byte: 12FF becomes 1300, so a word with just one byte written
// reads 1200 or 13FF, which is neither the old value nor the new.
constexpr uint16_t kWords[] = {0xFFFF, 0x7FFF, 0x00FF, 0x12FF, 0xABFF};
constexpr size_t kRecords = sizeof kWords / sizeof kWords[0];
constexpr size_t kLength = kRecords * kRecordSize + 50;

}  // namespace

std::vector<uint8_t> FaultBoard() {
  std::vector<uint8_t> bytes = Records(kLength);
  for (size_t r = 0; r < kRecords; ++r)
    SetWordAt(bytes, r * kRecordSize + kAdjustedWordOffset, kWords[r]);
  return bytes;
}

size_t RecordsIn(const std::vector<uint8_t>& bytes) {
  return RecordsWithWord(static_cast<int32_t>(bytes.size()));
}

std::string FileProblems(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after,
                         size_t& adjusted) {
  std::string problems;
  auto problem = [&](const std::string& text) { problems += "\n  " + text; };
  if (after.size() != before.size()) problem("length " + std::to_string(after.size()));
  adjusted = 0;
  const size_t records = RecordsIn(before);
  bool prefix = true;
  for (size_t i = 0; i < std::min(before.size(), after.size()); ++i) {
    const size_t record = i / kRecordSize, inRecord = i % kRecordSize;
    const bool inWord = record < records &&
                        (inRecord == kAdjustedWordOffset || inRecord == kAdjustedWordOffset + 1);
    if (!inWord && before[i] != after[i]) problem("byte " + std::to_string(i) + " changed");
  }
  // With a changed length no word is compared, and adjusted stays 0.
  for (size_t record = 0; record < records && after.size() == before.size(); ++record) {
    const size_t at = record * kRecordSize + kAdjustedWordOffset;
    const uint16_t old = WordAt(before, at), now = WordAt(after, at);
    char text[80];
    // The cast lets FFFF count as adjusted when it wraps to 0000.
    if (now == static_cast<uint16_t>(old + 1) && prefix) {
      ++adjusted;
    } else if (now == old) {
      // From here on an adjusted word is a problem too: records are to be adjusted in order, with
      // no gap before the last adjusted one.
      prefix = false;
    } else {
      std::snprintf(text, sizeof text, "record %zu: word %04X, was %04X", record + 1, now, old);
      problem(text);
    }
  }
  return problems;
}

std::string SaidProblems(const std::string& out, int status, size_t adjusted, size_t records,
                         bool consoleHit, Allowed allowed) {
  std::string problems;
  auto problem = [&](const std::string& text) { problems += "\n  " + text; };
  if (status == kDone) {
    if (adjusted != records)
      problem("status 0 with " + std::to_string(adjusted) + " records adjusted");
    // The record count is checked even when the console was hit; just the wording is let off.
    if (!consoleHit && out != std::string(kWarnings) + kDoneLine) problem("status 0, said: " + out);
  } else if (allowed == Allowed::kNothingElse) {
    problem("status " + std::to_string(status) + ", said: " + out);
  } else if (!consoleHit) {
    std::string line = out;
    if (line.rfind(kWarnings, 0) == 0) line.erase(0, std::strlen(kWarnings));
    const size_t end = line.find("\r\n");
    // The first CR LF must also be the end of the text, so a second line or an unended one is
    // reported, as is the done line with a failing status.
    if (end == std::string::npos || end + 2 != line.size() || line == kDoneLine) {
      problem("status " + std::to_string(status) + " without one clear line: " + out);
    } else {
      unsigned told = 0, of = 0;
      const size_t at = line.find("; ");
      if (line.find("nothing was changed") != std::string::npos && adjusted != 0)
        problem("says nothing was changed, " + std::to_string(adjusted) + " adjusted");
      // The counts are compared only where the line gives both: "; 2 of 5 records" must match
      // adjusted = 2 and records = 5, while a line without them passes.
      if (at != std::string::npos &&
          std::sscanf(line.c_str() + at, "; %u of %u records", &told, &of) == 2 &&
          (told != adjusted || of != records))
        problem("says " + std::to_string(told) + " of " + std::to_string(of) + " adjusted, " +
                std::to_string(adjusted) + " were: " + line);
    }
  }
  return problems;
}

std::string FinishProblems(const std::string& out, int status, const std::vector<uint8_t>& before,
                           const std::vector<uint8_t>& after) {
  size_t adjusted = 0;
  std::string problems = FileProblems(before, after, adjusted);
  const size_t records = RecordsIn(before);
  if (adjusted != records)
    problems += "\n  the plain run after it left " + std::to_string(adjusted) + " of " +
                std::to_string(records) + " records adjusted";
  // Starts looking before the final CR LF, to find the one that ends the line above. In
  // "a\r\nb\r\n", six characters, the search goes back from 3 and finds 1, so line is "b\r\n".
  // Without an earlier one the whole output is the line.
  const size_t last = out.rfind("\r\n", out.size() >= 2 ? out.size() - 3 : 0);
  const std::string line = out.substr(last == std::string::npos ? 0 : last + 2);
  if (status != 0 || line != kDoneLine)
    problems += "\n  the plain run after it: status " + std::to_string(status) + ", said: " + out;
  return problems;
}
