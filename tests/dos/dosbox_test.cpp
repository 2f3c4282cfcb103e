// UPGRADE.COM, the real-mode program, run in DOSBox on temporary boards: what it writes to
// standard output (redirected to a file), the errorlevel it leaves, and what it changes on
// disk. DOSBox has no file sharing, so the library writes unlocked there; what is seen here
// is the DOS side of the host seam, INT 21h by INT 21h.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board.h"
#include "dosbox.h"
#include "upgrade_cases.h"

namespace fs = std::filesystem;

namespace {

// Errorlevels up to this are told apart; the program's own statuses are 0 to 3.
constexpr int kLevelsTested = 4;

struct DosRun {
  std::string directory;  // the current directory the program was started in, as CD tells it
  std::string out;        // what the program wrote to standard output
  int errorlevel = -1;
  std::string log;  // DOSBox's own output, for a failure message
};

// Drive C is the board, drive D holds the program and what the DOS shell writes.
class DosBox : public testing::TestWithParam<UpgradeCase> {
 protected:
  void SetUp() override {
    if (!HaveDosBox())
      GTEST_SKIP() << "dosbox is not installed (Debian package dosbox): UPGRADE.COM was "
                      "built but is not run";
    fs::create_directories(HeaderIn(DriveC()).parent_path());
    fs::create_directories(DriveD());
    fs::copy_file(UPGRADE_COM, DriveD() / "UPGRADE.COM");
  }

  fs::path DriveC() const { return tree.root() / "C"; }
  fs::path DriveD() const { return tree.root() / "D"; }
  fs::path Header() const { return HeaderIn(DriveC()); }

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
  const UpgradeCase& c = GetParam();
  if (c.file) WriteFile(Header(), CaseBoard(c));
  const DosRun run = Run(c.directory, c.arguments);
  ASSERT_EQ(run.directory, std::string("C:") + c.directory + "\r\n") << run.log;
  EXPECT_EQ(CaseProblems(c, run.out, run.errorlevel, fs::exists(Header()), ReadFile(Header())), "")
      << run.log;
}

INSTANTIATE_TEST_SUITE_P(Upgrade, DosBox, testing::ValuesIn(kUpgradeCases),
                         [](const testing::TestParamInfo<UpgradeCase>& info) {
                           return info.param.name;
                         });

}  // namespace
