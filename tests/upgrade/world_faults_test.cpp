// The upgrade under system-call faults: for every call a run makes, the run again with that
// call failing (EIO, ENOSPC, EAGAIN, EINTR, a short transfer, a disk that stays dead). Each
// run is the real driver and the real Linux host in a forked child, so the library's
// statics start fresh and a crash cannot take the test down. Whatever fails, nothing is
// lost: every word holds its old value or one more, the adjusted words come first, nothing
// else changes, and the run either says "done." with status 0 or one clear line with
// another status; a plain run after one that did not finish finishes it. No lock and no
// descriptor outlives the run, and EINTR is never seen.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "board.h"
#include "fault_injection.h"
#include "host.h"
#include "posix/posix.h"
#include "run_outcome.h"
#include "upgrade.h"

using namespace sharedfile;

namespace fs = std::filesystem;

namespace {

// A board as DOS made it, one copied to Linux with its names in lower case, and that one
// again with the utility started from a directory below the drive root.
struct Board {
  const char* what;
  const char* header;
  const char* cwd;  // where the run starts, from the drive root
};
constexpr Board kBoards[] = {
    {"upper-case names", "BBS/GLOBAL/SYSTEM/MESSAGES.HDR", "."},
    {"lower-case names", "bbs/global/system/messages.hdr", "."},
    {"lower-case names, from below", "bbs/global/system/messages.hdr", "bbs/global/work"},
};

// What the child reports after its run, before it exits.
struct Report {
  int status;
  bool reached;
  fault::Entry hit;
  uint64_t calls;
  uint64_t callsOf[fault::kEntries];
  int descriptorsBefore;
  int descriptorsAfter;
  int handlesLeft;
  int signals;  // signals that reached the test's handler during the run
};

volatile sig_atomic_t SignalsSeen = 0;

struct Outcome {
  bool reported = false;  // the child ran to its end (no crash, no hang)
  Report report = {};
  std::string out;
  std::string lockLeft;  // what a second process found still locked, if anything
};

int CountDescriptors() {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  int count = 0;
  while (readdir(dir) != nullptr) ++count;
  closedir(dir);
  return count;
}

int DosHandlesLeft() {
  int left = 0;
  for (host::Handle h = 5; h < 255; ++h)
    if (host::posix::FindOpenedFile(h) != nullptr) ++left;
  return left;
}

// What another process finds locked in the header file: empty when nothing.
std::string ProbeLocks(const fs::path& header) {
  const int fd = open(header.c_str(), O_RDWR);
  if (fd < 0) return std::string("cannot open: ") + strerror(errno);
  std::string found;
  for (int command : {F_OFD_GETLK, F_GETLK}) {
    struct flock probe = {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = 0;
    probe.l_len = 0;  // the whole file, the sharing marks above 4 GiB included
    if (fcntl(fd, command, &probe) != 0) {
      found += "probe failed; ";
    } else if (probe.l_type != F_UNLCK) {
      found +=
          "a lock at " + std::to_string(probe.l_start) + "+" + std::to_string(probe.l_len) + "; ";
    }
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) found += "the sharing gate; ";
  close(fd);
  return found;
}

// Runs the upgrade in a child, in directory board, with fault armed; meanwhile (when given)
// starts something in the child just before the run, which no signal interrupts after it.
Outcome RunWithFault(const fs::path& board, const fs::path& header, const fault::Fault& armed,
                     void (*meanwhile)() = nullptr) {
  int out[2], report[2], go[2];
  if (pipe(out) != 0 || pipe(report) != 0 || pipe(go) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    close(report[0]);
    close(go[1]);
    alarm(60);  // a run that hangs ends here, unreported
    if (chdir(board.c_str()) != 0) _exit(126);
    Report r = {};
    r.descriptorsBefore = CountDescriptors();
    fault::UseFastClock();
    fault::Arm(armed);
    host::HoldBreak();
    if (meanwhile != nullptr) meanwhile();
    r.status = RunUpgrade();
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, nullptr);
    fault::Disarm();
    r.reached = fault::Reached();
    r.hit = fault::HitEntry();
    r.calls = fault::Calls();
    for (size_t e = 0; e < fault::kEntries; ++e) r.callsOf[e] = fault::Calls(fault::Entry(e));
    r.descriptorsAfter = CountDescriptors();
    r.handlesLeft = DosHandlesLeft();
    r.signals = SignalsSeen;
    // Still alive, so that the parent sees any lock this process kept.
    if (write(report[1], &r, sizeof r) != sizeof r) _exit(125);
    char c;
    if (read(go[0], &c, 1) != 1) _exit(124);
    _exit(0);
  }
  close(out[1]);
  close(report[1]);
  close(go[0]);
  Outcome outcome;
  outcome.reported = read(report[0], &outcome.report, sizeof outcome.report) ==
                     static_cast<ssize_t>(sizeof outcome.report);
  if (outcome.reported) outcome.lockLeft = ProbeLocks(header);
  if (write(go[1], "x", 1) != 1) outcome.reported = false;
  close(go[1]);
  close(report[0]);
  char buffer[4096];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
    outcome.out.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) outcome.reported = false;
  return outcome;
}

std::string Describe(const Board& board, const fault::Fault& f) {
  std::string text = std::string(board.what) + ": " + fault::Name(f.entry) + " call " +
                     std::to_string(f.call) + (f.shortTransfer ? " short" : "");
  if (f.error != 0) {
    text += std::string(f.shortTransfer ? ", then " : " fails with ") + strerrorname_np(f.error);
    if (f.after == fault::kForever) {
      text += " for ever after";
    } else if (f.after > 0) {
      text += " for " + std::to_string(f.after) + " more";
    }
  }
  return text;
}

// What the run left behind: locks, descriptors, DOS handles.
std::string LeftBehind(const Outcome& o) {
  std::string problems;
  auto problem = [&](const std::string& text) { problems += "\n  " + text; };
  const Report& r = o.report;
  if (!o.lockLeft.empty()) problem("left locked: " + o.lockLeft);
  if (r.descriptorsAfter != r.descriptorsBefore)
    problem("descriptors " + std::to_string(r.descriptorsBefore) + " before, " +
            std::to_string(r.descriptorsAfter) + " after");
  if (r.handlesLeft != 0) problem(std::to_string(r.handlesLeft) + " DOS handles left open");
  return problems;
}

// Everything wrong with an outcome, or nothing.
std::string Problems(const Outcome& o, const std::vector<uint8_t>& before,
                     const std::vector<uint8_t>& after, Allowed allowed) {
  if (!o.reported) return "\n  the run crashed or hung; output: " + o.out;
  size_t adjusted = 0;
  std::string problems = FileProblems(before, after, adjusted);
  const bool consoleHit = o.report.reached && o.report.hit == fault::Entry::kWrite;
  problems +=
      SaidProblems(o.out, o.report.status, adjusted, RecordsIn(before), consoleHit, allowed);
  return problems + LeftBehind(o);
}

class UpgradeFaults : public testing::Test {
 protected:
  // Runs once with each call of entry (of every entry for kAny), from the first on, failing
  // as shape says, until the run no longer reaches the call. Answers how many runs.
  size_t Sweep(fault::Fault shape, Allowed allowed = Allowed::kOneClearLine) {
    size_t runs = 0, failures = 0;
    for (const Board& board : kBoards) {
      size_t shown[fault::kEntries + 1] = {};
      for (shape.call = 1;; ++shape.call) {
        TempTree tree;
        const fs::path header = tree.root() / board.header;
        const std::vector<uint8_t> before = FaultBoard();
        WriteFile(header, before);
        fs::create_directories(tree.root() / board.cwd);
        const Outcome o = RunWithFault(tree.root() / board.cwd, header, shape);
        ++runs;
        if (o.reported && !o.report.reached) break;
        std::string problems = Problems(o, before, ReadFile(header), allowed);
        // A run that did not finish, or whose progress file stayed after its "done.", is
        // finished by a plain run, every word then one more.
        if (o.reported &&
            (o.report.status != 0 || fs::exists(header.parent_path() / "UPGRADE.RUN"))) {
          const Outcome rest = RunWithFault(tree.root() / board.cwd, header, fault::Fault());
          problems += FinishProblems(rest.out, rest.report.status, before, ReadFile(header));
        }
        // A few failures of each entry hit tell the story; the rest are only counted
        // (FAULTS_ALL=1 shows them all).
        if (!problems.empty() && ++failures &&
            (std::getenv("FAULTS_ALL") || ++shown[static_cast<size_t>(o.report.hit)] <= 3))
          ADD_FAILURE() << Describe(board, shape) << " (" << fault::Name(o.report.hit)
                        << "):" << problems;
        if (shape.call > 100000) {
          ADD_FAILURE() << "no end to the calls";
          break;
        }
      }
    }
    if (failures > 0) ADD_FAILURE() << failures << " runs went wrong in all";
    return runs;
  }

  // The entries a clean run calls.
  static std::vector<fault::Entry> EntriesUsed() {
    TempTree tree;
    const fs::path header = tree.root() / kBoards[1].header;
    WriteFile(header, FaultBoard());
    const Outcome o = RunWithFault(tree.root(), header, fault::Fault());  // counts only
    std::vector<fault::Entry> used;
    for (size_t e = 0; e < fault::kEntries; ++e)
      if (o.report.callsOf[e] > 0) used.push_back(static_cast<fault::Entry>(e));
    EXPECT_FALSE(used.empty());
    return used;
  }
};

// Every call that Linux may interrupt with a signal, interrupted once: the run is as if
// nothing had happened.
TEST_F(UpgradeFaults, EveryCallInterruptedOnceChangesNothingOfTheResult) {
  using fault::Entry;
  for (Entry entry : {Entry::kOpen, Entry::kOpenat, Entry::kClose, Entry::kRead, Entry::kWrite,
                      Entry::kPread, Entry::kPwrite, Entry::kFtruncate, Entry::kFcntl,
                      Entry::kFlock, Entry::kOpendir, Entry::kNanosleep}) {
    fault::Fault f;
    f.entry = entry;
    f.error = EINTR;
    Sweep(f, Allowed::kNothingElse);
  }
}

// Every call of a run, of whatever entry, failing once with each errno.
class UpgradeFaultsOnce : public UpgradeFaults, public testing::WithParamInterface<int> {};

TEST_P(UpgradeFaultsOnce, EveryCallFailingOnce) {
  fault::Fault f;
  f.error = GetParam();
  // EACCES included: a folder that cannot be read is no "not found." either.
  EXPECT_GT(Sweep(f), 150u) << "every call of a run on each board";
}

INSTANTIATE_TEST_SUITE_P(Errno, UpgradeFaultsOnce, testing::Values(EIO, ENOSPC, EAGAIN, EACCES),
                         [](const auto& test) { return std::string(strerrorname_np(test.param)); });

// ENOENT from a call on an open descriptor, which names nothing (a network file system's
// stale answer): no "file not found" may come of it, for OpenFile would create the file
// anew over the header, and a read or write of two bytes would take the 2 for a count.
TEST_F(UpgradeFaults, NoSuchFileFromACallOnAnOpenFile) {
  using fault::Entry;
  for (Entry entry : {Entry::kFstat, Entry::kFcntl, Entry::kFlock, Entry::kPread, Entry::kPwrite,
                      Entry::kClose}) {
    fault::Fault f;
    f.entry = entry;
    f.error = ENOENT;
    Sweep(f);
  }
}

// After a run stopped part-way, a progress file that cannot be read tells nothing: taken for
// none, the next run would adjust again what the stopped run had done.
TEST_F(UpgradeFaults, AProgressFileThatCannotBeReadChangesNothing) {
  TempTree tree;
  const fs::path header = tree.root() / kBoards[0].header;
  WriteFile(header, FaultBoard());
  fault::Fault stop;  // the third record's write
  stop.entry = fault::Entry::kPwrite;
  stop.call = 3;
  stop.error = EIO;
  const Outcome stopped = RunWithFault(tree.root(), header, stop);
  ASSERT_EQ(stopped.report.status, 3) << stopped.out;
  const std::vector<uint8_t> after = ReadFile(header);

  fault::Fault unread;  // the progress file's first read
  unread.entry = fault::Entry::kPread;
  unread.call = 1;
  unread.error = EIO;
  const Outcome o = RunWithFault(tree.root(), header, unread);
  EXPECT_EQ(o.report.status, 1) << o.out;
  EXPECT_NE(o.out.find("UPGRADE.RUN could not be read (a disk error); nothing was changed."),
            std::string::npos)
      << o.out;
  EXPECT_EQ(ReadFile(header), after) << o.out;

  const Outcome rest = RunWithFault(tree.root(), header, fault::Fault());
  EXPECT_EQ(FinishProblems(rest.out, rest.report.status, FaultBoard(), ReadFile(header)), "");
}

// A disk that stops answering from some call on: every later call of that entry fails too.
class UpgradeFaultsForEver : public UpgradeFaults, public testing::WithParamInterface<int> {};

TEST_P(UpgradeFaultsForEver, EachEntryFailingFromEveryCall) {
  for (fault::Entry entry : EntriesUsed()) {
    // Without standard output nothing can be said; the monotonic clock cannot fail.
    if (entry == fault::Entry::kWrite || entry == fault::Entry::kClockGettime) continue;
    fault::Fault f;
    f.entry = entry;
    f.error = GetParam();
    f.after = fault::kForever;
    Sweep(f);
  }
}

INSTANTIATE_TEST_SUITE_P(Errno, UpgradeFaultsForEver, testing::Values(EIO, ENOSPC, EAGAIN),
                         [](const auto& test) { return std::string(strerrorname_np(test.param)); });

// A transfer that moves only part of what it was asked, alone or followed by a failure of
// the next call (the disk filling up half-way through a word).
TEST_F(UpgradeFaults, ShortTransfers) {
  for (fault::Entry entry :
       {fault::Entry::kRead, fault::Entry::kWrite, fault::Entry::kPread, fault::Entry::kPwrite}) {
    fault::Fault f;
    f.entry = entry;
    f.shortTransfer = true;
    Sweep(f, Allowed::kNothingElse);
    f.error = ENOSPC;
    f.after = 1;
    Sweep(f);
  }
}

// Another program swaps the header, or the directory that holds it, for a symbolic link out
// of the drive (to a file or directory there, or to nowhere) just before any one call of
// the run. The run then finds no header, or goes on with the file it has open; it never
// writes through the link, never creates its target, and the header, now under its other
// name, holds its words as after any run.
struct Swap {
  const char* what;
  const char* from;     // what is swapped, from the drive root
  const char* moved;    // where it goes
  const char* target;   // the link's target, in the directory outside
  const char* outside;  // the file outside that must stay as it is (nullptr: must not appear)
};
constexpr Swap kSwaps[] = {
    {"the header, for a link to a file", "BBS/GLOBAL/SYSTEM/MESSAGES.HDR",
     "BBS/GLOBAL/SYSTEM/MOVED.DAT", "OUTSIDE.HDR", "OUTSIDE.HDR"},
    {"the header, for a link to nowhere", "BBS/GLOBAL/SYSTEM/MESSAGES.HDR",
     "BBS/GLOBAL/SYSTEM/MOVED.DAT", "NOWHERE.HDR", nullptr},
    {"its directory, for a link to a directory", "BBS/GLOBAL/SYSTEM", "BBS/GLOBAL/MOVED", "SYSTEM",
     "SYSTEM/MESSAGES.HDR"},
};

Swap Swapping;
std::string OutsideDir;

void SwapForLinkOut() {
  if (rename(Swapping.from, Swapping.moved) != 0 ||
      symlink((OutsideDir + "/" + Swapping.target).c_str(), Swapping.from) != 0)
    abort();
}

TEST(UpgradeAgainstAnotherProgram, HeaderSwappedForALinkOutOfTheDriveBeforeAnyCall) {
  const std::vector<uint8_t> before = FaultBoard();
  for (const Swap& swapping : kSwaps) {
    TempTree outside;
    OutsideDir = outside.root().string();
    Swapping = swapping;
    const fs::path kept = outside.root() / (swapping.outside ? swapping.outside : "");
    const fs::path nowhere = outside.root() / swapping.target;
    fault::Fault swap;
    swap.meanwhile = SwapForLinkOut;
    size_t failures = 0;
    for (swap.call = 1;; ++swap.call) {
      TempTree tree;
      if (swapping.outside != nullptr) WriteFile(kept, before);
      WriteFile(tree.root() / "BBS/GLOBAL/SYSTEM/MESSAGES.HDR", before);
      const fs::path header = fs::path(swapping.moved).filename() == "MOVED"
                                  ? tree.root() / swapping.moved / "MESSAGES.HDR"
                                  : tree.root() / swapping.moved;
      const Outcome o = RunWithFault(tree.root(), header, swap);
      if (o.reported && !o.report.reached) break;
      size_t adjusted = 0;
      std::string problems = o.reported ? "" : "\n  the run crashed or hung: " + o.out;
      problems += FileProblems(before, ReadFile(header), adjusted) + LeftBehind(o);
      if (swapping.outside == nullptr && fs::exists(nowhere))
        problems += "\n  the link's target was created";
      if (swapping.outside != nullptr && ReadFile(kept) != before)
        problems += "\n  the file outside the drive was written";
      if (!problems.empty() && ++failures <= 3)
        ADD_FAILURE() << swapping.what << ", before call " << swap.call << " ("
                      << fault::Name(o.report.hit) << "):" << problems << "\n  said: " << o.out;
      std::error_code ignored;
      fs::remove_all(nowhere, ignored);
    }
  }
}

// Signals that arrive all through a run, to a handler installed without SA_RESTART, so that
// every system call they meet in the kernel answers EINTR: the run is as if there were none.
void RainSignals() {
  struct sigaction count = {};
  count.sa_handler = [](int) { SignalsSeen = SignalsSeen + 1; };
  sigemptyset(&count.sa_mask);
  sigaction(SIGALRM, &count, nullptr);
  const struct itimerval often = {{0, 20}, {0, 20}};
  setitimer(ITIMER_REAL, &often, nullptr);
}

TEST(UpgradeUnderSignals, ARunInterruptedAllThroughIsAsIfNothingHappened) {
  TempTree tree;
  const fs::path header = tree.root() / kBoards[1].header;
  const std::vector<uint8_t> before = Records(20'000 * kRecordSize);
  WriteFile(header, before);
  const Outcome o = RunWithFault(tree.root(), header, fault::Fault(), RainSignals);
  EXPECT_EQ(Problems(o, before, ReadFile(header), Allowed::kNothingElse), "");
  EXPECT_GT(o.report.signals, 100) << "the signals came";
}

}  // namespace
