// The upgrade against what holds up or stops a run, one row each: another program's flock on
// the header held past the bound, a lease given up on its break, a file-size limit met at or
// across a record's word, a stop asked for (SIGTERM) while the run waits to open or on a
// record. A run that stops says what finishes it, and a run --from the record it names does:
// every word exactly one more. Other programs are real child processes; the run is the real
// binary, with standard error on a pseudo-terminal, or, where the wait is long, the driver
// in a child on the fast clock.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sharedfile/sharedfile.h>

#include "board.h"
#include "fault_injection.h"
#include "holder.h"
#include "host.h"
#include "modes.h"
#include "outputs.h"
#include "program.h"
#include "progress.h"
#include "upgrade.h"

using namespace sharedfile;

namespace fs = std::filesystem;

namespace {

constexpr size_t kLockedRecord = 17;  // counted from 1, as the utility counts them
// The record whose word a file size limit meets: beyond the progress file's size, which the
// same limit holds to, so that the header's write meets it first.
constexpr size_t kLimitRecord = kProgressBytes / kRecordSize + 100;
constexpr size_t kRecords = 2 * kLimitRecord;
constexpr double kTicksPerSecond = 1193182.0 / 65536;

const std::string kHeader = "C:\\BBS\\GLOBAL\\SYSTEM\\MESSAGES.HDR";

static_assert(WordOffset(kLimitRecord) > kProgressBytes, "the limit lies past the progress file");

// What another program of the board holds while the run goes on.
enum class Hold {
  kNothing,
  kFlock,        // a BSD flock on the whole file, as native programs lock it
  kLease,        // a read lease (a file server's oplock), given up when it is broken
  kDenyAllOpen,  // an open of another DOS program that denies every other open
  kRecordLock,   // a classic fcntl write lock on the word of record kLockedRecord
  kReadOnly,     // no hold: the header's write permission taken away, as its owner may
};

int LeasedFile = -1;
volatile sig_atomic_t LeaseBroken = 0;

// In the holder's child: takes hold of the board's header, true once it has.
bool Take(Hold hold, const fs::path& board) {
  const fs::path header = HeaderIn(board);
  switch (hold) {
    case Hold::kNothing:
      return true;
    case Hold::kFlock: {
      const int fd = open(header.c_str(), O_RDONLY);
      return fd >= 0 && flock(fd, LOCK_EX) == 0;
    }
    case Hold::kLease: {
      struct sigaction onBreak = {};
      onBreak.sa_handler = [](int) {
        fcntl(LeasedFile, F_SETLEASE, F_UNLCK);
        LeaseBroken = 1;
      };
      sigemptyset(&onBreak.sa_mask);
      LeasedFile = open(header.c_str(), O_RDONLY);
      return LeasedFile >= 0 && sigaction(SIGIO, &onBreak, nullptr) == 0 &&
             fcntl(LeasedFile, F_SETLEASE, F_RDLCK) == 0;
    }
    case Hold::kDenyAllOpen: {
      return chdir(board.c_str()) == 0 && !host::Open(kHeader.c_str(), kReadWriteDenyAll).failed;
    }
    case Hold::kRecordLock:
      return LockWord(header, WordOffset(kLockedRecord));
    case Hold::kReadOnly:
      return chmod(header.c_str(), 0444) == 0;
  }
  return false;
}

struct Row {
  const char* name;
  Hold hold;
  bool fastClock;       // the driver in a child on the fast clock instead of the binary
  off_t fileSizeLimit;  // RLIMIT_FSIZE of the run; 0 for none
  // Once the status line shows this, the run is asked to stop (SIGTERM) and the hold let
  // go; without it the hold lasts the whole run.
  const char* stopWhen;
  int status;
  std::string last;               // the run's last line
  const char* console = nullptr;  // what the status line must have said, where it matters
  bool atOnce = false;            // on the fast clock: answered at once, no wait
  int signal = SIGTERM;           // how the stop is asked for
};

void PrintTo(const Row& row, std::ostream* os) {
  *os << row.name;
}

struct Outcome {
  int status = -1;
  std::string out;
  std::string console;  // what the status line drew
  double seconds = 0;   // on the fast clock: how long the run took by it
};

// Runs the upgrade in board as row says, holder holding meanwhile.
Outcome RunUpgradeIn(const fs::path& board, const Row& row, Holder& holder) {
  // A run on the fast clock says how long it took by it on its descriptor kReport.
  constexpr int kReport = 3;
  int report[2];
  EXPECT_EQ(pipe2(report, O_CLOEXEC), 0);
  StartOptions options;
  options.cwd = board;
  options.out = Stream::Pipe();
  options.err = Stream::Terminal();
  options.passed = {report[1]};
  options.prepare = [&row] {
    const struct rlimit limit = {static_cast<rlim_t>(row.fileSizeLimit),
                                 static_cast<rlim_t>(row.fileSizeLimit)};
    return row.fileSizeLimit == 0 || setrlimit(RLIMIT_FSIZE, &limit) == 0;
  };
  if (row.fastClock) {
    options.instead = [] {
      fault::UseFastClock();
      host::HoldBreak();
      const uint16_t start = host::ClockTicks();
      const int status = RunUpgrade();
      const uint16_t ticks = static_cast<uint16_t>(host::ClockTicks() - start);
      return write(kReport, &ticks, sizeof ticks) == sizeof ticks ? status : 125;
    };
  }
  Started started = StartProgram(UPGRADE_BINARY, {}, options);
  close(report[1]);

  Outcome run;
  std::vector<Source> open = {{started.out(), &run.out}, {started.terminal(), &run.console}};
  bool stopAsked = false;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(200);
  ReadToTheEnd(open, giveUp, [&] {
    if (row.stopWhen != nullptr && !stopAsked &&
        run.console.find(row.stopWhen) != std::string::npos) {
      stopAsked = true;
      kill(started.pid(), row.signal);
      holder.Release();
    }
  });
  EXPECT_TRUE(open.empty()) << "the run did not end";
  for (const Source& source : open) close(source.fd);
  if (!open.empty()) kill(started.pid(), SIGKILL);
  run.status = ExitStatus(started.Wait());
  uint16_t ticks = 0;
  if (read(report[0], &ticks, sizeof ticks) == sizeof ticks) run.seconds = ticks / kTicksPerSecond;
  close(report[0]);
  return run;
}

class UpgradeEnvironment : public testing::TestWithParam<Row> {};

TEST_P(UpgradeEnvironment, Row) {
  const Row& row = GetParam();
  TempTree tree;
  const fs::path header = HeaderIn(tree.root());
  const std::vector<uint8_t> before = BoardBytes(kRecords);
  WriteFile(header, before);

  // A lease holder that never saw its break ends with status 3.
  std::function<void()> beforeExit;
  if (row.hold == Hold::kLease) beforeExit = [] { _exit(LeaseBroken ? 0 : 3); };
  Holder holder([&] { return Take(row.hold, tree.root()); }, Holder::kUntilReleased, beforeExit);
  ASSERT_TRUE(holder.holding());
  const Outcome run = RunUpgradeIn(tree.root(), row, holder);
  EXPECT_EQ(holder.Release(), 0) << "the holder's lease was never broken";
  EXPECT_EQ(run.status, row.status) << run.out << "\nstatus line: " << run.console;
  EXPECT_EQ(run.out.rfind(kWarnings, 0), 0u) << run.out;
  EXPECT_EQ(LastLine(run.out), row.last) << run.out;
  if (row.console != nullptr) {
    EXPECT_NE(run.console.find(row.console), std::string::npos) << run.console;
  }
  if (row.fastClock && row.atOnce) {
    EXPECT_LT(run.seconds, 1.0) << "waited for a mistake no wait mends";
  } else if (row.fastClock) {
    // The bound is kRetryLimit pauses of about a second each, whatever holds the file.
    EXPECT_GT(run.seconds, kRetryLimit * 0.9);
    EXPECT_LT(run.seconds, kRetryLimit * 1.2);
  }

  const std::vector<uint8_t> after = ReadFile(header);
  if (row.status == kDone) {
    EXPECT_EQ(after, Adjusted(before));
  } else if (row.status == kNotOpened) {
    EXPECT_EQ(after, before);
  }
  if (row.status != kStoppedPartway) return;

  // The records before the one named are adjusted, that one and the rest untouched; the run
  // the line names finishes the upgrade: with --from, or plain where nothing was changed.
  const std::string finish = "; to finish, run: upgrade";
  const size_t at = row.last.rfind(finish);
  ASSERT_NE(at, std::string::npos);
  const std::string named = row.last.substr(at + finish.size());
  const std::string from = named.empty() ? "1" : named.substr(std::string(" --from ").size());
  EXPECT_EQ(after, Adjusted(before, 1, 1, std::stoul(from)));
  const RunResult rest = RunProgram(
      UPGRADE_BINARY,
      named.empty() ? std::vector<std::string>{} : std::vector<std::string>{"--from", from},
      tree.root());
  EXPECT_EQ(rest.status, kDone);
  EXPECT_EQ(rest.out, std::string(kWarnings) + kDoneLine);
  EXPECT_EQ(ReadFile(header), Adjusted(before));
}

const std::string kLimit = std::to_string(kLimitRecord);

const Row kRows[] = {
    {"AFlockHeldPastTheBound", Hold::kFlock, true, 0, nullptr, kNotOpened,
     kHeader + " could not be opened for update (in use by another program); nothing was changed.",
     "waiting to open MESSAGES.HDR: in use by another program (119 s)"},
    // DOS refuses it (access denied), but no other program holds it: no wait mends that, so
    // the run ends at once, saying what it is.
    {"AReadOnlyFileEndsAtOnceAndIsSaidSo", Hold::kReadOnly, true, 0, nullptr, kNotOpened,
     kHeader + " could not be opened for update (read-only); nothing was changed.", nullptr, true},
    {"ALeaseGivenUpOnItsBreak", Hold::kLease, false, 0, nullptr, kDone, "done."},
    {"AFileSizeLimitAtAWord", Hold::kNothing, false, static_cast<off_t>(WordOffset(kLimitRecord)),
     nullptr, kStoppedPartway,
     "stopped: could not write record " + kLimit +
         " (the disk is full, or the file is at a size limit)" +
         HowFar(kLimitRecord - 1, kRecords)},
    {"AFileSizeLimitAcrossAWord", Hold::kNothing, false,
     static_cast<off_t>(WordOffset(kLimitRecord) + 1), nullptr, kStoppedPartway,
     "stopped: could not write record " + kLimit + " (only 1 of its 2 bytes)" +
         HowFar(kLimitRecord - 1, kRecords)},
    {"AStopAskedForWhileWaitingToOpen", Hold::kDenyAllOpen, false, 0, "waiting to open",
     kStoppedPartway,
     "stopped: asked to stop while waiting to open the file; nothing was changed; to finish, "
     "run: upgrade"},
    // The wait ends at the stop: the record waited on is left for the run that finishes.
    {"AStopAskedForWhileWaitingOnARecord", Hold::kRecordLock, false, 0, "waiting for record 17",
     kStoppedPartway, "stopped: asked to stop before record 17" + HowFar(16, kRecords)},
    // Every other signal that would end the run without a word is such a stop too: a soft
    // CPU limit (SIGXCPU), a user's signal, a power failure, a real-time one.
    {"ASoftCpuLimitMetWhileWaitingOnARecord", Hold::kRecordLock, false, 0, "waiting for record 17",
     kStoppedPartway, "stopped: asked to stop before record 17" + HowFar(16, kRecords), nullptr,
     false, SIGXCPU},
    {"AUserSignalWhileWaitingOnARecord", Hold::kRecordLock, false, 0, "waiting for record 17",
     kStoppedPartway, "stopped: asked to stop before record 17" + HowFar(16, kRecords), nullptr,
     false, SIGUSR1},
    {"APowerFailureWhileWaitingOnARecord", Hold::kRecordLock, false, 0, "waiting for record 17",
     kStoppedPartway, "stopped: asked to stop before record 17" + HowFar(16, kRecords), nullptr,
     false, SIGPWR},
};

INSTANTIATE_TEST_SUITE_P(Upgrade, UpgradeEnvironment, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& test) { return test.param.name; });

}  // namespace
