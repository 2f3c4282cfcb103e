// UPGRADE.COM, the real-mode program, run in DOSBox on temporary boards: what it writes to
// standard output (redirected to a file), the errorlevel it leaves, and what it changes on
// disk. DOSBox has no file sharing, so the library writes unlocked there; what is seen here
// is the DOS side of the host seam, INT 21h by INT 21h.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board.h"
#include "dosbox.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kDoneOutput =
    "Updating MESSAGES.HDR for .12  --  do not run this again\r\n"
    "this may take a few minutes...\r\n"
    "done.\r\n";
constexpr const char* kNotFound = "C:\\BBS\\GLOBAL\\SYSTEM\\MESSAGES.HDR not found.\r\n";
constexpr const char* kPastTheLast =
    "Updating MESSAGES.HDR for .12  --  do not run this again\r\n"
    "this may take a few minutes...\r\n"
    "C:\\BBS\\GLOBAL\\SYSTEM\\MESSAGES.HDR has no such record; nothing was changed.\r\n";

// Errorlevels up to this are told apart; the program's own statuses are 0 to 3.
constexpr int kLevelsTested = 4;

struct DosRun {
  std::string directory;  // the current directory the program was started in, as CD tells it
  std::string out;        // what the program wrote to standard output
  int errorlevel = -1;
  std::string log;  // DOSBox's own output, for a failure message
};

// The bytes after a run from record from (counted from 1) on: every word from there that
// lies wholly inside the file one more.
std::vector<uint8_t> Adjusted(std::vector<uint8_t> bytes, size_t from) {
  for (size_t at = (from - 1) * 136 + 114; at + 2 <= bytes.size(); at += 136)
    SetWordAt(bytes, at, static_cast<uint16_t>(WordAt(bytes, at) + 1));
  return bytes;
}

struct Case {
  const char* name;
  bool file;              // MESSAGES.HDR is there (its directory always is)
  size_t length;          // its length
  const char* directory;  // where on drive C the program is started
  const char* arguments;
  const char* out;  // standard output, exactly
  bool outBegins;   // or only how it begins
  int errorlevel;
  size_t adjustedFrom;  // the file as Adjusted() gives it from this record on; 0: untouched
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

// Drive C is the board, drive D holds the program and what the DOS shell writes.
class DosBox : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    if (!HaveDosBox())
      GTEST_SKIP() << "dosbox is not installed (Debian package dosbox): UPGRADE.COM was "
                      "built but is not run";
    fs::create_directories(DriveC() / "BBS" / "GLOBAL" / "SYSTEM");
    fs::create_directories(DriveD());
    fs::copy_file(UPGRADE_COM, DriveD() / "UPGRADE.COM");
  }

  fs::path DriveC() const { return tree.root() / "C"; }
  fs::path DriveD() const { return tree.root() / "D"; }
  fs::path Header() const { return DriveC() / "BBS" / "GLOBAL" / "SYSTEM" / "MESSAGES.HDR"; }

  // Starts the program from directory of drive C, C being the current drive. The shell
  // creates a redirection's file even where the IF before it is false, so each errorlevel
  // appends a line of its own to one file and the lines are counted.
  DosRun Run(const std::string& directory, const std::string& arguments) {
    std::vector<std::string> commands{
        "MOUNT C \"" + DriveC().string() + "\"",
        "MOUNT D \"" + DriveD().string() + "\"",
        "C:",
        "CD " + directory,
        "CD > D:\\CWD.TXT",
        "D:\\UPGRADE.COM" + (arguments.empty() ? "" : " " + arguments) + " > D:\\OUT.TXT",
    };
    for (int level = 1; level <= kLevelsTested; ++level) {
      commands.push_back("IF ERRORLEVEL " + std::to_string(level) + " ECHO " +
                         std::to_string(level) + " >> D:\\LEVEL.TXT");
    }
    const RunResult dosbox = RunDosBox(tree.root(), commands);

    DosRun run;
    run.log = dosbox.out + dosbox.err;
    EXPECT_EQ(dosbox.status, 0) << run.log;
    run.directory = ReadText(DriveD() / "CWD.TXT");
    run.out = ReadText(DriveD() / "OUT.TXT");
    const std::string levels = ReadText(DriveD() / "LEVEL.TXT");
    run.errorlevel = 0;
    for (char c : levels)
      if (c >= '1' && c <= '0' + kLevelsTested) ++run.errorlevel;
    return run;
  }

  TempTree tree;
};

TEST_P(DosBox, Run) {
  const Case& c = GetParam();
  std::vector<uint8_t> bytes = Records(c.length);
  if (c.length >= 3 * 136) {
    // Wrap-around, the sign bit and a carry into the high byte, little-endian.
    SetWordAt(bytes, 114, 0xFFFF);
    SetWordAt(bytes, 250, 0x7FFF);
    SetWordAt(bytes, 386, 0x12FF);
  }
  if (c.file) WriteFile(Header(), bytes);

  const DosRun run = Run(c.directory, c.arguments);
  ASSERT_EQ(run.directory, std::string("C:") + c.directory + "\r\n") << run.log;
  EXPECT_EQ(c.outBegins ? run.out.substr(0, std::string(c.out).size()) : run.out, c.out) << run.log;
  EXPECT_EQ(run.errorlevel, c.errorlevel) << run.log;
  if (!c.file) {
    EXPECT_FALSE(fs::exists(Header())) << "nothing may be created";
    return;
  }
  const std::vector<uint8_t> after = ReadFile(Header());
  EXPECT_EQ(after, c.adjustedFrom != 0 ? Adjusted(bytes, c.adjustedFrom) : bytes);
  if (c.adjustedFrom == 1 && c.length >= 3 * 136) {
    EXPECT_EQ(WordAt(after, 114), 0x0000);
    EXPECT_EQ(WordAt(after, 250), 0x8000);
    EXPECT_EQ(WordAt(after, 386), 0x1300);
  }
}

const Case kCases[] = {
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

INSTANTIATE_TEST_SUITE_P(Upgrade, DosBox, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
