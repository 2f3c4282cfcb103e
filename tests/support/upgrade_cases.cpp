/*
 * Holds the table of runs and the two functions a runner needs around one: CaseBoard builds the
 * bytes to start from, CaseProblems judges what the run left behind. CaseProblems builds the
 * starting board again from the case, so CaseBoard must depend on nothing but its argument.
 * Problems gather in one string, and an empty one means the run passed.
 */
#include "upgrade_cases.h"

#include "board.h"

namespace {

// kUpgradeCases copies this string and kPastTheLast at start-up, so both must stay defined above
// it: globals of one file are initialized in order.
const std::string kDoneOutput = std::string(kWarnings) + kDoneLine;
constexpr const char* kNotFound = "C:\\BBS\\GLOBAL\\SYSTEM\\MESSAGES.HDR not found.\r\n";
const std::string kPastTheLast =
    std::string(kWarnings) +
    "C:\\BBS\\GLOBAL\\SYSTEM\\MESSAGES.HDR has no such record; nothing was changed.\r\n";

std::string Hex(uint16_t word) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", word);
  return text;
}

}  // namespace

void PrintTo(const UpgradeCase& c, std::ostream* os) {
  *os << c.name;
}

const std::vector<UpgradeCase> kUpgradeCases = {
    // Refused at once, with the reason, on every host alike.
    {"AReadOnlyHeaderIsRefused", true, 3 * 136, "\\", "",
     std::string(kWarnings) +
         "C:\\BBS\\GLOBAL\\SYSTEM\\MESSAGES.HDR could not be opened for update (read-only); "
         "nothing was changed.\r\n",
     false, 1, 0, true},
    {"ThreeRecords", true, 3 * 136, "\\", "", kDoneOutput, false, 0, 1},
    {"EmptyFile", true, 0, "\\", "", kDoneOutput, false, 0, 1},
    {"MissingFile", false, 0, "\\", "", kNotFound, false, 0, 0},
    // The second record's word needs bytes 250 and 251.
    {"PartialLastRecordLeftAlone", true, 136 + 115, "\\", "", kDoneOutput, false, 0, 1},
    {"WordEndingTheFileAdjusted", true, 136 + 116, "\\", "", kDoneOutput, false, 0, 1},
    // Positions and the length past 64 KiB: both halves of CX:DX and DX:AX.
    {"PastTheFirst64KiB", true, 500 * 136, "\\", "", kDoneOutput, false, 0, 1},
    {"FromASubdirectory", true, 3 * 136, "\\BBS\\GLOBAL", "", kDoneOutput, false, 0, 1},
    {"HelpTouchesNothing", true, 3 * 136, "\\", "/?", "Usage: upgrade [--from RECORD]\r\n", true, 0,
     0},
    {"BadArgumentTouchesNothing", true, 3 * 136, "\\", "X", "", false, 2, 0},
    // A stopped run finished: that record and every one after it.
    {"FromARecordOn", true, 3 * 136, "\\", "--from 2", kDoneOutput, false, 0, 2},
    {"FromARecordPastTheFirst64KiB", true, 500 * 136, "\\", "--from 490", kDoneOutput, false, 0,
     490},
    {"FromNoRecordTouchesNothing", true, 3 * 136, "\\", "--from 0", "", false, 2, 0},
    {"FromPastTheLastRecordTouchesNothing", true, 3 * 136, "\\", "--from 4", kPastTheLast, false, 2,
     0},
};

std::vector<uint8_t> CaseBoard(const UpgradeCase& c) {
  std::vector<uint8_t> bytes = Records(c.length);
  // Shorter boards keep the words Records gives; the last write here needs bytes 386 and 387.
  if (c.length >= 3 * 136) {
    // Offset 114 in records 1 to 3: 114, 114 + 136 = 250, 114 + 272 = 386. One more turns the
    // words into 0000, 8000 and 1300.
    SetWordAt(bytes, 114, 0xFFFF);
    SetWordAt(bytes, 250, 0x7FFF);
    SetWordAt(bytes, 386, 0x12FF);
  }
  return bytes;
}

std::string CaseProblems(const UpgradeCase& c, const std::string& out, int errorlevel, bool there,
                         const std::vector<uint8_t>& after) {
  std::string problems;
  // Output shorter than the expected beginning is kept whole by substr and so still differs.
  const std::string said = c.outBegins ? out.substr(0, c.out.size()) : out;
  if (said != c.out) problems += "\n  said \"" + out + "\", not \"" + c.out + "\"";
  if (errorlevel != c.errorlevel)
    problems +=
        "\n  errorlevel " + std::to_string(errorlevel) + ", not " + std::to_string(c.errorlevel);
  if (!c.file) {
    if (there) problems += "\n  a header file was created";
    return problems;
  }
  const std::vector<uint8_t> before = CaseBoard(c);
  // Comparing whole vectors also catches a changed length.
  if (after != (c.adjustedFrom != 0 ? Adjusted(before, 1, c.adjustedFrom) : before))
    problems += "\n  the file is not as it should be";
  // Checks the words against literal numbers too, independently of Adjusted. Only a run from
  // record 1 fits them: one from record 2 leaves the first at FFFF. The size test keeps WordAt
  // inside the file.
  if (c.adjustedFrom == 1 && c.length >= 3 * 136 && after.size() == before.size()) {
    const uint16_t expected[] = {0x0000, 0x8000, 0x1300};
    for (size_t k = 0; k < 3; ++k)
      if (WordAt(after, 114 + 136 * k) != expected[k])
        problems += "\n  record " + std::to_string(k + 1) + " holds " +
                    Hex(WordAt(after, 114 + 136 * k)) + ", not " + Hex(expected[k]);
  }
  return problems;
}
