// UPGRADE.COM under dosemu2 with the fdpp kernel: a real DOS kernel, the board a Linux folder
// mounted as C:, whose record locks are OFD locks on the Linux file. The end-to-end cases
// are DOSBox's; then the locks, which here meet Linux programs' locks in both directions.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <sharedfile/sharedfile.h>

#include "board.h"
#include "dos/functions.h"
#include "dosemu.h"
#include "fixture_session.h"
#include "header_format.h"
#include "holder.h"
#include "memory_cases.h"
#include "modes.h"
#include "screen.h"
#include "upgrade_cases.h"

using namespace sharedfile;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

const std::string kDone = std::string(kWarnings) + kDoneLine;

// Read-only as ATTRIB +R leaves a file under dosemu2: no write permission, and the attribute
// in the extended attribute dosemu2 keeps DOS's in (which root needs). False where the file
// system keeps none.
bool MakeReadOnly(const fs::path& file) {
  fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  constexpr char kReadOnlyArchive[] = "0x21";
  return setxattr(file.c_str(), "user.DOSATTRIB", kReadOnlyArchive, sizeof kReadOnlyArchive - 1,
                  0) == 0;
}

class Dosemu : public testing::Test {
 protected:
  void SetUp() override {
    if (!HaveDosemu()) GTEST_SKIP() << WhyNoDosemu() << ": UPGRADE.COM is not run there";
    fs::create_directories(HeaderIn(board()).parent_path());
  }
  const fs::path& board() const { return tree.root(); }
  fs::path header() const { return HeaderIn(board()); }
  // UPGRADE.COM under FIXTURE.COM told to answer the multiplexer's calls, so that its clock
  // moves on at every release and the bound passes in moments; its output in a file.
  DosJob UnderTheFixture() const {
    const fs::path script = tree.root() / "S.TXT";
    WriteFile(script, {'m', 'u', 'l', 't', 'i', 'p', 'l', 'e', 'x', '\n'});
    DosJob job{board(), FIXTURE_COM, "D:\\S.TXT D:\\T.BIN D:\\UPGRADE.COM"};
    job.alsoOnD = {script, UPGRADE_COM};
    job.outToFile = true;
    return job;
  }

  TempTree tree;
};

class DosemuCase : public Dosemu, public testing::WithParamInterface<UpgradeCase> {};

// Standard output to a file, as DOSBox's cases have it.
TEST_P(DosemuCase, Run) {
  const UpgradeCase& c = GetParam();
  if (c.file) WriteFile(header(), CaseBoard(c));
  if (c.readOnly && !MakeReadOnly(header()))
    GTEST_SKIP() << "the board's file system keeps no extended attributes";
  DosJob job{board(), UPGRADE_COM, c.arguments, c.directory};
  job.outToFile = true;
  const DosResult run = RunDos(job);
  EXPECT_EQ(CaseProblems(c, run.file, run.errorlevel, fs::exists(header()), ReadFile(header())), "")
      << run.log;
}

INSTANTIATE_TEST_SUITE_P(Upgrade, DosemuCase, testing::ValuesIn(kUpgradeCases),
                         [](const testing::TestParamInfo<UpgradeCase>& test) {
                           return test.param.name;
                         });

// Waits until the word at offset of header is no longer before: the run has come past it.
bool WaitForChange(const fs::path& header, size_t offset, uint16_t before,
                   seconds limit = seconds(60)) {
  const Clock::time_point giveUp = Clock::now() + limit;
  while (Clock::now() < giveUp) {
    const std::vector<uint8_t> bytes = ReadFile(header);
    if (bytes.size() >= offset + 2 && WordAt(bytes, offset) != before) return true;
    std::this_thread::sleep_for(milliseconds(10));
  }
  return false;
}

struct LinuxLock {
  const char* name;
  int command;
};

void PrintTo(const LinuxLock& l, std::ostream* os) {
  *os << l.name;
}

class DosemuAgainstALinuxLock : public Dosemu, public testing::WithParamInterface<LinuxLock> {};

// A Linux program holds record 3's word while UPGRADE.COM runs: the run waits at that record,
// trying again about once a second, and goes on once it is let go.
TEST_P(DosemuAgainstALinuxLock, IsWaitedOutThenTheRunGoesOn) {
  const std::vector<uint8_t> before = Records(5 * kRecordSize);
  WriteFile(header(), before);
  WordLockHolder holder(header(), WordOffset(3), GetParam().command);
  ASSERT_TRUE(holder.holding());
  DosJob job{board(), UPGRADE_COM, ""};
  job.outToFile = true;
  DosMachine machine(job);
  ASSERT_TRUE(WaitForChange(header(), WordOffset(2), WordAt(before, WordOffset(2))));
  // Held a while longer: the run waits and the record stays as it was.
  std::this_thread::sleep_for(milliseconds(2500));
  EXPECT_EQ(WordAt(ReadFile(header()), WordOffset(3)), WordAt(before, WordOffset(3)));
  holder.Release();
  const DosResult run = machine.Finish();
  EXPECT_EQ(run.errorlevel, 0) << run.log;
  EXPECT_EQ(run.file, kDone) << run.log;
  EXPECT_EQ(ReadFile(header()), Adjusted(before));
}

INSTANTIATE_TEST_SUITE_P(Upgrade, DosemuAgainstALinuxLock,
                         testing::Values(LinuxLock{"Classic", F_SETLK},
                                         LinuxLock{"OpenFileDescription", F_OFD_SETLK}),
                         [](const testing::TestParamInfo<LinuxLock>& test) {
                           return test.param.name;
                         });

// Past the bound: the Linux program holds record 3 all along. UPGRADE.COM runs under
// FIXTURE.COM, which only moves the BIOS clock on at every time-slice release, so that the
// two-minute bound passes in moments; the locks are the real kernel's, met on Linux. The run
// stops at that record with the true reason, which this kernel forgets at the next call
// that succeeds, and names the record to go on from.
TEST_P(DosemuAgainstALinuxLock, PastTheBoundStopsAtThatRecordWithTheTrueReason) {
  const std::vector<uint8_t> before = Records(5 * kRecordSize);
  WriteFile(header(), before);
  WordLockHolder holder(header(), WordOffset(3), GetParam().command);
  ASSERT_TRUE(holder.holding());
  DosJob job = UnderTheFixture();
  job.collect = {"T.BIN"};
  const DosResult run = RunDos(job);
  holder.Release();
  EXPECT_EQ(run.errorlevel, 3) << run.log;
  // Every try of the bound made, each refused by the real kernel.
  const std::vector<trace::Entry> trace = ReadTrace(run.collected[0]);
  const size_t tries = static_cast<size_t>(std::count_if(trace.begin(), trace.end(), [](auto& e) {
    return e.kind == trace::kDos && e.ax == dos::kLockRegion && e.dx == WordOffset(3);
  }));
  EXPECT_EQ(tries, kRetryLimit + 1u);
  EXPECT_EQ(run.file,
            std::string(kWarnings) +
                "stopped: could not read record 3 (locked by another program); 2 of 5 records were "
                "adjusted, the rest are unchanged; to finish, run: upgrade --from 3\r\n")
      << run.log;
  EXPECT_EQ(ReadFile(header()), Adjusted(before, 1, 1, 3)) << "records 1 and 2 adjusted";
}

// Past the bound at the open: another DOS program has the header open denying all all along.
// Under FIXTURE.COM, the clock moved on at every release, the bound passes in moments; the
// line is the Linux utility's for the same holder: in use by another program.
TEST_F(Dosemu, ADenyAllHolderPastTheBoundIsToldInUse) {
  const std::vector<uint8_t> before = Records(5 * kRecordSize);
  WriteFile(header(), before);
  DosHolder holder(board(), kReadWriteDenyAll, 0, 0, 120);
  ASSERT_TRUE(holder.holding());
  const DosResult run = RunDos(UnderTheFixture());
  holder.Release();
  EXPECT_EQ(run.errorlevel, 1) << run.log;
  EXPECT_EQ(run.file, std::string(kWarnings) +
                          "C:\\BBS\\GLOBAL\\SYSTEM\\MESSAGES.HDR could not be opened for update "
                          "(in use by another program); nothing was changed.\r\n")
      << run.log;
  EXPECT_EQ(ReadFile(header()), before);
}

// A DOS program in dosemu2 holds record 3 with 5C00h while the Linux utility runs: the
// utility waits at that record and goes on once it is let go.
TEST_F(Dosemu, ADosLockIsWaitedOutByTheLinuxUtility) {
  const std::vector<uint8_t> before = Records(5 * kRecordSize);
  WriteFile(header(), before);
  DosHolder holder(board(), kReadWriteDenyNone, WordOffset(3), 2);
  ASSERT_TRUE(holder.holding());
  RunResult linux;
  std::thread run([&] { linux = RunProgram(UPGRADE_BINARY, {}, board()); });
  const bool reached = WaitForChange(header(), WordOffset(2), WordAt(before, WordOffset(2)));
  std::this_thread::sleep_for(milliseconds(2500));
  const uint16_t held = WordAt(ReadFile(header()), WordOffset(3));
  const DosResult dos = holder.Release();
  run.join();
  EXPECT_TRUE(reached);
  EXPECT_EQ(held, WordAt(before, WordOffset(3))) << "written while the DOS program held it";
  EXPECT_EQ(dos.errorlevel, 0) << dos.log;
  EXPECT_EQ(linux.status, 0) << linux.err;
  EXPECT_EQ(linux.out, kDone);
  EXPECT_EQ(ReadFile(header()), Adjusted(before));
}

// A run started while another goes on changes nothing: UPGRADE.COM in dosemu2 holds its
// progress file's lock, which dosemu2 makes an OFD lock on the Linux file, so the Linux
// utility, and a second UPGRADE.COM in a machine of its own, says another run is in
// progress; the first run adds exactly one to every word.
const std::string kInProgress =
    std::string(kWarnings) +
    "C:\\BBS\\GLOBAL\\SYSTEM\\MESSAGES.HDR is being upgraded by another run; nothing was "
    "changed.\r\n";

// The second run, started as UPGRADE.COM's job is going on: what it said, its status.
struct SecondRun {
  const char* name;
  RunResult (*run)(const DosJob& first);
};

void PrintTo(const SecondRun& r, std::ostream* os) {
  *os << r.name;
}

const SecondRun kSecondRuns[] = {
    {"TheLinuxUtility",
     [](const DosJob& first) { return RunProgram(UPGRADE_BINARY, {}, first.board); }},
    {"UpgradeComInAnotherMachine",
     [](const DosJob& first) {
       const DosResult run = RunDos(first);
       return RunResult{run.errorlevel, run.file, run.log};
     }},
};

class DosemuBesideAnotherRun : public Dosemu, public testing::WithParamInterface<SecondRun> {};

TEST_P(DosemuBesideAnotherRun, ChangesNothingAndTheFirstAddsOne) {
  const std::vector<uint8_t> before = Records(6000 * kRecordSize);
  WriteFile(header(), before);
  DosJob job{board(), UPGRADE_COM, ""};
  job.outToFile = true;
  DosMachine first(job);
  ASSERT_TRUE(WaitForChange(header(), WordOffset(1), WordAt(before, WordOffset(1))));
  const RunResult second = GetParam().run(job);
  const bool overlapped = first.Running();
  const DosResult done = first.Finish();
  ASSERT_TRUE(overlapped) << "the first UPGRADE.COM ended before the second run";
  EXPECT_EQ(second.status, 1) << second.err;
  EXPECT_EQ(second.out, kInProgress) << second.err;
  EXPECT_EQ(done.errorlevel, 0) << done.log;
  EXPECT_EQ(done.file, kDone) << done.log;
  EXPECT_EQ(ReadFile(header()), Adjusted(before));
}

INSTANTIATE_TEST_SUITE_P(Upgrade, DosemuBesideAnotherRun, testing::ValuesIn(kSecondRuns),
                         [](const testing::TestParamInfo<SecondRun>& test) {
                           return test.param.name;
                         });

// UPGRADE.COM cut off (its machine killed) part-way through a board: the Linux utility,
// started plainly, finishes what it left, every word one more. One progress file for both
// hosts: DOS keeps no file identity, so only the words and the length tell the file.
TEST_F(Dosemu, ARunCutOffInDosemuIsFinishedByTheLinuxUtility) {
  const std::vector<uint8_t> before = Records(6000 * kRecordSize);
  WriteFile(header(), before);
  {
    DosJob job{board(), UPGRADE_COM, ""};
    job.outToFile = true;
    DosMachine machine(job);
    ASSERT_TRUE(WaitForChange(header(), WordOffset(1500), WordAt(before, WordOffset(1500))));
    ASSERT_TRUE(machine.Running()) << "UPGRADE.COM ended before it was cut off";
  }  // the machine ended by its process group, as a power cut ends it
  EXPECT_EQ(ShareFoldersOf({board()}), std::vector<fs::path>{}) << "left in /tmp by dosemu2";
  const std::vector<uint8_t> cut = ReadFile(header());
  ASSERT_NE(cut, Adjusted(before)) << "cut off part-way";
  // dosemu2's processes let go of the files a moment after the machine is ended: till then
  // the run is still in progress, and a run says so and changes nothing.
  RunResult linux = RunProgram(UPGRADE_BINARY, {}, board());
  for (int i = 0; i < 50 && linux.out.find("another run") != std::string::npos; ++i) {
    std::this_thread::sleep_for(milliseconds(100));
    linux = RunProgram(UPGRADE_BINARY, {}, board());
  }
  EXPECT_EQ(linux.status, 0) << linux.out;
  EXPECT_NE(linux.out.find("a run on this file was cut off after "), std::string::npos)
      << linux.out;
  EXPECT_EQ(linux.out.substr(linux.out.size() - 7), "done.\r\n");
  EXPECT_EQ(ReadFile(header()), Adjusted(before));
  EXPECT_FALSE(fs::exists(header().parent_path() / "UPGRADE.RUN"));
}

// On a 286 (dosemu2's emulated one) the program says so in one line and ends with
// errorlevel 1, before anything else: the file is not even looked for.
TEST_F(Dosemu, OnA286OneLineAndErrorlevel1) {
  const std::vector<uint8_t> before = Records(3 * kRecordSize);
  WriteFile(header(), before);
  DosJob job{board(), UPGRADE_COM};
  job.outToFile = true;
  job.cpu = "80286";
  const DosResult run = RunDos(job);
  EXPECT_EQ(run.errorlevel, 1) << run.log;
  EXPECT_EQ(run.file, "This program needs a 386 or later.\r\n") << run.log;
  EXPECT_EQ(ReadFile(header()), before);
}

// A header that may not be written is refused at once, as on Linux: no wait to open it, and
// no progress file made.
TEST_F(Dosemu, AReadOnlyHeaderIsRefusedAtOnceAndNothingIsLeft) {
  const std::vector<uint8_t> before = Records(5 * kRecordSize);
  WriteFile(header(), before);
  if (!MakeReadOnly(header()))
    GTEST_SKIP() << "the board's file system keeps no extended attributes";
  DosJob job{board(), UPGRADE_COM, ""};
  job.outToFile = true;
  const DosResult run = RunDos(job);
  EXPECT_EQ(run.errorlevel, 1) << run.log;
  EXPECT_EQ(run.file, std::string(kWarnings) +
                          "C:\\BBS\\GLOBAL\\SYSTEM\\MESSAGES.HDR could not be opened for update "
                          "(read-only); nothing was changed.\r\n")
      << run.log;
  EXPECT_EQ(run.console.find("waiting"), std::string::npos) << run.console;
  EXPECT_EQ(ReadFile(header()), before);
  EXPECT_FALSE(fs::exists(header().parent_path() / "UPGRADE.RUN"));
}

// A drive without room, a tmpfs of the test's own mounted for it and unmounted after: the
// progress file cannot be kept, and the run stops saying that the disk is full, with nothing
// changed and no progress file left behind.
TEST(DosemuFullDrive, TheDiskIsFullAndNothingIsChanged) {
  if (!HaveDosemu()) GTEST_SKIP() << WhyNoDosemu();
  if (geteuid() != 0) GTEST_SKIP() << "a drive of its own (tmpfs) needs root";
  TempTree drive;
  if (mount("tmpfs", drive.root().c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "tmpfs could not be mounted";
  struct Unmount {
    fs::path at;
    ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
  } unmount{drive.root()};
  const fs::path header = HeaderIn(drive.root());
  fs::create_directories(header.parent_path());
  const std::vector<uint8_t> before = Records(5 * kRecordSize);
  WriteFile(header, before);
  {
    std::ofstream filler(drive.root() / "FILLER.BIN", std::ios::binary);
    const std::vector<char> block(4096, 'x');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
  }
  DosJob job{drive.root(), UPGRADE_COM, ""};
  job.outToFile = true;
  const DosResult run = RunDos(job);
  EXPECT_EQ(run.errorlevel, 3) << run.file << run.log;
  EXPECT_NE(run.file.find("(the disk is full"), std::string::npos) << run.file << run.log;
  EXPECT_EQ(ReadFile(header), before);
  EXPECT_FALSE(fs::exists(header.parent_path() / "UPGRADE.RUN"));
}

class DosemuMemory : public Dosemu, public testing::WithParamInterface<MemoryCase> {};

// A resident program leaves the kernel's memory short: refused below the need, a whole run
// above it, and DOS's memory chain intact after either.
TEST_P(DosemuMemory, RefusedBelowTheNeedAndTheChainIntact) {
  const std::vector<uint8_t> before = Records(5 * kRecordSize);
  WriteFile(header(), before);
  TempTree tools;
  DosJob job{board(), UPGRADE_COM, ""};
  job.outToFile = true;
  job.before = BuildResident(tools.root(), GetParam().kib);
  job.after = BuildChainCheck(tools.root());
  const DosResult run = RunDos(job);
  EXPECT_EQ(MemoryProblems(GetParam(), run.console, run.file, run.errorlevel, before,
                           ReadFile(header()), fs::exists(header().parent_path() / "UPGRADE.RUN")),
            "")
      << run.log;
}

INSTANTIATE_TEST_SUITE_P(Upgrade, DosemuMemory, testing::ValuesIn(kMemoryCases),
                         [](const testing::TestParamInfo<MemoryCase>& test) {
                           return MemoryCaseName(test.param);
                         });

// The status line on DOS, the cases of the Linux utility's: a board of 200 records whose
// record 17 another program holds until the run has waited there a while.
constexpr size_t kStatusRecords = 200;
constexpr size_t kLockedRecord = 17;

class DosemuStatusLine : public Dosemu {
 protected:
  void SetUp() override {
    Dosemu::SetUp();
    before = Records(kStatusRecords * kRecordSize);
    WriteFile(header(), before);
  }

  // UPGRADE.COM run as job while a Linux program holds record 17's word: let go 1.5 s after
  // the run has come to it.
  DosResult RunMeetingLock(DosJob job) {
    WordLockHolder holder(header(), WordOffset(kLockedRecord));
    EXPECT_TRUE(holder.holding());
    DosMachine machine(job);
    EXPECT_TRUE(WaitForChange(header(), WordOffset(kLockedRecord - 1),
                              WordAt(before, WordOffset(kLockedRecord - 1))));
    std::this_thread::sleep_for(milliseconds(1500));
    holder.Release();
    return machine.Finish();
  }

  void ExpectEveryRecordAdjusted() { EXPECT_EQ(ReadFile(header()), Adjusted(before)); }

  std::vector<uint8_t> before;
};

TEST_F(DosemuStatusLine, OnTheConsoleTheWaitAndTheProgressAreShownThenCleared) {
  DosJob job{board(), UPGRADE_COM, ""};
  job.outToFile = true;
  const DosResult run = RunMeetingLock(job);
  EXPECT_EQ(run.errorlevel, 0) << run.log;
  EXPECT_EQ(run.file, kDone);
  EXPECT_NE(run.console.find("waiting for record 17: locked by another program (0 s)"),
            std::string::npos)
      << run.console;
  EXPECT_NE(run.console.find("waiting for record 17: locked by another program (1 s)"),
            std::string::npos)
      << run.console;
  // The first look at the clock after a wait of a second or more shows the progress.
  EXPECT_NE(run.console.find("record 64 of 200"), std::string::npos) << run.console;
  EXPECT_EQ(Screen(run.console), std::vector<std::string>{}) << run.console;
  // One less than the screen's 80 columns at most, so that no line wraps.
  size_t longest = 0, length = 0;
  for (const char c : run.console) {
    length = c == '\r' || c == '\n' ? 0 : length + 1;
    longest = std::max(longest, length);
  }
  EXPECT_LE(longest, 79u) << run.console;
  ExpectEveryRecordAdjusted();
}

TEST_F(DosemuStatusLine, OnOneConsoleWithTheRunsLinesOnlyTheLinesRemain) {
  const DosResult run = RunMeetingLock(DosJob{board(), UPGRADE_COM, ""});
  EXPECT_EQ(run.errorlevel, 0) << run.log;
  EXPECT_NE(run.console.find("waiting for record 17"), std::string::npos) << run.console;
  EXPECT_EQ(Joined(Screen(run.console)), kDone) << run.console;
  ExpectEveryRecordAdjusted();
}

TEST_F(DosemuStatusLine, WhenStandardErrorIsAFileNothingIsAdded) {
  DosJob job{board(), UPGRADE_COM, ""};
  job.outToFile = true;
  job.errToFile = true;
  const DosResult run = RunMeetingLock(job);
  EXPECT_EQ(run.errorlevel, 0) << run.log;
  EXPECT_EQ(run.errFile, "");
  EXPECT_EQ(run.file, kDone);
  EXPECT_EQ(run.console.find("waiting"), std::string::npos) << run.console;
  ExpectEveryRecordAdjusted();
}

// Another DOS program has the file open denying all: dosemu2 keeps sharing modes between
// its machines, and the run waits to open.
TEST_F(DosemuStatusLine, OnTheConsoleAWaitToOpenIsShownThenCleared) {
  DosHolder holder(board(), kReadWriteDenyAll, 0, 0);
  ASSERT_TRUE(holder.holding());
  DosJob job{board(), UPGRADE_COM, ""};
  job.outToFile = true;
  DosMachine machine(job);
  EXPECT_TRUE(machine.WaitFor("waiting to open"));
  std::this_thread::sleep_for(milliseconds(1500));
  const DosResult held = holder.Release();
  const DosResult run = machine.Finish();
  EXPECT_EQ(held.errorlevel, 0) << held.log;
  EXPECT_EQ(run.errorlevel, 0) << run.log;
  EXPECT_EQ(run.file, kDone);
  EXPECT_NE(run.console.find("waiting to open MESSAGES.HDR: in use by another program (0 s)"),
            std::string::npos)
      << run.console;
  EXPECT_EQ(Screen(run.console), std::vector<std::string>{}) << run.console;
  ExpectEveryRecordAdjusted();
}

}  // namespace
