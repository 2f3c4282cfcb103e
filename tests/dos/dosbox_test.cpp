// UPGRADE.COM, the real-mode program, run in DOSBox on temporary boards: what it writes to
// standard output (redirected to a file), the errorlevel it leaves, and what it changes on
// disk. DOSBox has no file sharing, so the library writes unlocked there; what is seen here
// is the DOS side of the host seam, INT 21h by INT 21h.
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "board.h"
#include "dosbox.h"
#include "dosemu.h"
#include "header_format.h"
#include "holder.h"
#include "memory_cases.h"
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
class DosBoxRun : public testing::Test {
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

  // A second DOSBox machine's home and drive D, on the same drive C.
  fs::path SecondHome() const { return tree.root() / "second"; }

  // Starts the program from directory of drive C, C being the current drive; the shell's
  // commands before first, those after last, all from a batch file (DOSBox takes only so
  // many commands of its own). The shell creates a redirection's file even where the IF
  // before it is false, so each errorlevel appends a line of its own to one file and the
  // lines are counted. second: in a machine of its own beside the first.
  DosRun Run(const std::string& directory, const std::string& arguments,
             const std::vector<std::string>& before = {},
             const std::vector<std::string>& after = {}, bool second = false) {
    const fs::path home = second ? SecondHome() : tree.root();
    const fs::path d = home / "D";
    if (second && !fs::exists(d / "UPGRADE.COM")) {
      fs::create_directories(d);
      fs::copy_file(UPGRADE_COM, d / "UPGRADE.COM");
    }
    std::vector<std::string> commands{
        "@ECHO OFF",
        "C:",
        "CD " + directory,
        "CD > D:\\CWD.TXT",
    };
    commands.insert(commands.end(), before.begin(), before.end());
    commands.push_back("D:\\UPGRADE.COM" + (arguments.empty() ? "" : " " + arguments) +
                       " > D:\\OUT.TXT");
    for (int level = 1; level <= kLevelsTested; ++level) {
      commands.push_back("IF ERRORLEVEL " + std::to_string(level) + " ECHO " +
                         std::to_string(level) + " >> D:\\LEVEL.TXT");
    }
    commands.insert(commands.end(), after.begin(), after.end());
    std::ofstream batch(d / "RUN.BAT", std::ios::binary);
    for (const std::string& command : commands) batch << command << "\r\n";
    batch.close();
    const RunResult dosbox =
        RunDosBox(home, {"MOUNT C \"" + DriveC().string() + "\"", "MOUNT D \"" + d.string() + "\"",
                         "CALL D:\\RUN.BAT"});

    DosRun run;
    run.log = dosbox.out + dosbox.err;
    EXPECT_EQ(dosbox.status, 0) << run.log;
    run.directory = ReadText(d / "CWD.TXT");
    run.out = ReadText(d / "OUT.TXT");
    const std::string levels = ReadText(d / "LEVEL.TXT");
    run.errorlevel = 0;
    for (char c : levels)
      if (c >= '1' && c <= '0' + kLevelsTested) ++run.errorlevel;
    return run;
  }

  TempTree tree;
};

class DosBox : public DosBoxRun, public testing::WithParamInterface<UpgradeCase> {};

TEST_P(DosBox, Run) {
  const UpgradeCase& c = GetParam();
  if (c.readOnly) GTEST_SKIP() << "DOSBox keeps no read-only attribute";
  if (c.file) WriteFile(Header(), CaseBoard(c));
  const DosRun run = Run(c.directory, c.arguments);
  ASSERT_EQ(run.directory, std::string("C:") + c.directory + "\r\n") << run.log;
  EXPECT_EQ(CaseProblems(c, run.out, run.errorlevel, fs::exists(Header()), ReadFile(Header())), "")
      << run.log;
}

INSTANTIATE_TEST_SUITE_P(Upgrade, DosBox, testing::ValuesIn(kUpgradeCases),
                         [](const testing::TestParamInfo<UpgradeCase>& test) {
                           return test.param.name;
                         });

class DosBoxMemory : public DosBoxRun, public testing::WithParamInterface<MemoryCase> {};

// A resident program leaves DOSBox's DOS short of memory: refused below the need, a whole
// run above it, and DOS's memory chain intact after either.
TEST_P(DosBoxMemory, RefusedBelowTheNeedAndTheChainIntact) {
  if (!HaveNasm()) GTEST_SKIP() << "nasm is not installed (Debian package nasm)";
  const std::vector<uint8_t> before = Records(5 * kRecordSize);
  WriteFile(Header(), before);
  BuildResident(DriveD(), GetParam().kib);
  BuildChainCheck(DriveD());
  const DosRun run =
      Run("\\", "", {"D:\\RESIDENT.COM > D:\\RESIDENT.TXT"}, {"D:\\CHAIN.COM > D:\\CHAIN.TXT"});
  const std::string lines = ReadText(DriveD() / "RESIDENT.TXT") + ReadText(DriveD() / "CHAIN.TXT");
  EXPECT_EQ(MemoryProblems(GetParam(), lines, run.out, run.errorlevel, before, ReadFile(Header()),
                           fs::exists(Header().parent_path() / "UPGRADE.RUN")),
            "")
      << run.log;
}

INSTANTIATE_TEST_SUITE_P(Upgrade, DosBoxMemory, testing::ValuesIn(kMemoryCases),
                         [](const testing::TestParamInfo<MemoryCase>& test) {
                           return MemoryCaseName(test.param);
                         });

// DOSBox keeps its locks inside its own process, as DOSBox Staging does, and answers a lock
// with 1: two machines on one board never meet by a lock, and a run tells a live one by the
// mark it keeps in its progress file. The second run changes nothing; the live one adds one.
const std::string kInProgress =
    std::string(kWarnings) +
    "C:\\BBS\\GLOBAL\\SYSTEM\\MESSAGES.HDR is being upgraded by another run; nothing was "
    "changed.\r\n";

// Records enough for a run of some seconds in DOSBox.
constexpr size_t kLongBoard = 300000;

// Waits until the word at offset of header is no longer before: the run has come past it.
bool WaitForChange(const fs::path& header, size_t offset, uint16_t before) {
  for (int i = 0; i < 3000; ++i) {
    const std::vector<uint8_t> bytes = ReadFile(header);
    if (bytes.size() >= offset + 2 && WordAt(bytes, offset) != before) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST_F(DosBoxRun, TwoMachinesOnOneBoardNeverAdjustTwice) {
  const std::vector<uint8_t> before = Records(kLongBoard * kRecordSize);
  WriteFile(Header(), before);
  DosRun first;
  std::thread live([&] { first = Run("\\", ""); });
  const bool started = WaitForChange(Header(), WordOffset(1), WordAt(before, WordOffset(1)));
  const DosRun second = Run("\\", "", {}, {}, true);
  const bool overlapped = ReadFile(Header()) != Adjusted(before);
  live.join();
  ASSERT_TRUE(started) << first.log;
  ASSERT_TRUE(overlapped) << "the first run ended before the second";
  EXPECT_EQ(second.errorlevel, 1) << second.log;
  EXPECT_EQ(second.out, kInProgress);
  EXPECT_EQ(first.errorlevel, 0) << first.log;
  EXPECT_EQ(first.out, std::string(kWarnings) + kDoneLine);
  EXPECT_EQ(ReadFile(Header()), Adjusted(before));
}

// The Linux utility waits at a record that another program holds, marking its progress file
// at its pauses: UPGRADE.COM in DOSBox beside it changes nothing, and the Linux run, let go,
// adds one.
TEST_F(DosBoxRun, BesideALiveLinuxRunNothingIsChanged) {
  const std::vector<uint8_t> before = Records(5 * kRecordSize);
  WriteFile(Header(), before);
  WordLockHolder holder(Header(), WordOffset(3));
  ASSERT_TRUE(holder.holding());
  RunResult linux;
  std::thread live([&] { linux = RunProgram(UPGRADE_BINARY, {}, DriveC()); });
  const bool waiting = WaitForChange(Header(), WordOffset(2), WordAt(before, WordOffset(2)));
  // A mark at the first pauses of its wait, some seconds apart.
  std::this_thread::sleep_for(std::chrono::seconds(5));
  const DosRun dos = Run("\\", "");
  holder.Release();
  live.join();
  ASSERT_TRUE(waiting) << linux.out << linux.err;
  EXPECT_EQ(dos.errorlevel, 1) << dos.log;
  EXPECT_EQ(dos.out, kInProgress);
  EXPECT_EQ(linux.status, 0) << linux.err;
  EXPECT_EQ(linux.out, std::string(kWarnings) + kDoneLine);
  EXPECT_EQ(ReadFile(Header()), Adjusted(before));
}

}  // namespace
