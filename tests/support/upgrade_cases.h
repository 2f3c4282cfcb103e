// The utility's end-to-end cases, the same for the Linux utility and for UPGRADE.COM on
// every DOS the tests run it in (DOSBox, dosemu2): the board it starts from, where and how
// it is started, and what it must say on standard output, leave as its exit status
// (errorlevel) and leave in the file.
#ifndef TESTS_UPGRADE_CASES_H
#define TESTS_UPGRADE_CASES_H

#include <stdint.h>

#include <ostream>
#include <string>
#include <vector>

struct UpgradeCase {
  const char* name;
  bool file;              // MESSAGES.HDR is there (its directory always is)
  size_t length;          // its length
  const char* directory;  // where on drive C the program is started
  const char* arguments;
  std::string out;  // standard output, exactly
  bool outBegins;   // or only how it begins
  int errorlevel;
  size_t adjustedFrom;  // every word from this record on one more; 0: untouched
  // The header may not be written: no write permission, and under dosemu2 DOS's read-only
  // attribute too. DOSBox keeps no such attribute, and skips the case.
  bool readOnly = false;
};

void PrintTo(const UpgradeCase& c, std::ostream* os);

extern const std::vector<UpgradeCase> kUpgradeCases;

// The header file a case starts from: records whose words wrap around, cross the sign bit
// and carry into the high byte.
std::vector<uint8_t> CaseBoard(const UpgradeCase& c);

// What is wrong with a run of the case: its output, errorlevel and the file after (there:
// whether the file is there at all).
std::string CaseProblems(const UpgradeCase& c, const std::string& out, int errorlevel, bool there,
                         const std::vector<uint8_t>& after);

#endif
