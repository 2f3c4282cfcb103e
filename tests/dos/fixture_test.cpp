// UPGRADE.COM in DOSBox under FIXTURE.COM, which gives the DOS build what DOSBox lacks: file
// sharing, critical errors, DESQview or a host that honours 1680h, failing calls, and a
// clock that moves on at every time-slice release and only then, so that a two-minute bound
// takes about a second. What is checked is what the program asked of DOS, call by call, as the
// trace shows it, beside what it said and what it left in the file. All cases run in one DOSBox.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <sharedfile/sharedfile.h>

#include "dos/functions.h"
#include "dosbox.h"
#include "fixture_session.h"
#include "header_format.h"
#include "modes.h"
#include "run_outcome.h"

using namespace sharedfile;

namespace {

using trace::Entry;

constexpr uint16_t kWord2 = kRecordSize + kAdjustedWordOffset;  // record 2's word
constexpr size_t kTries = kRetryLimit + 1;
// Polls of a pause of 19 ticks, when every release moves the clock on by one.
constexpr size_t kPolls = 19;

bool IsDos(const Entry& e, uint16_t ax) {
  return e.kind == trace::kDos && e.ax == ax;
}

// An INT 21h call of function, whatever its AL.
bool IsFunction(const Entry& e, uint16_t function) {
  return e.kind == trace::kDos && e.ax >> 8 == dos::Function(function);
}

bool Failed(const Entry& e) {
  return (e.answer & trace::kFailed) != 0;
}

size_t Count(const FixtureRun& run, bool (*what)(const Entry&)) {
  return static_cast<size_t>(std::count_if(run.trace.begin(), run.trace.end(), what));
}

// The first entry from at on that is what, or the end.
size_t Find(const FixtureRun& run, size_t at, bool (*what)(const Entry&)) {
  while (at < run.trace.size() && !what(run.trace[at])) ++at;
  return at;
}

// The INT 21h calls of the update of record 2, from its first seek to its unlock.
std::vector<uint16_t> RecordTwoServices(const FixtureRun& run) {
  std::vector<uint16_t> services;
  bool in = false;
  for (const Entry& e : run.trace) {
    if (e.kind != trace::kDos) continue;
    in = in || (e.ax == dos::kSeek && e.dx == kWord2);
    if (!in) continue;
    services.push_back(e.ax);
    if (e.ax == dos::kUnlockRegion) break;
  }
  return services;
}

// Each record: seek, lock, read, seek, write, unlock: one lock over the read and the write.
// The group's words are read before it in one piece, for the progress file.
void ServiceSequence(const FixtureRun& run) {
  const std::vector<uint16_t> services = RecordTwoServices(run);
  EXPECT_EQ(services, (std::vector<uint16_t>{dos::kSeek, dos::kLockRegion, dos::kRead, dos::kSeek,
                                             dos::kWrite, dos::kUnlockRegion}));
  size_t pieces = 0;
  for (const Entry& e : run.trace)
    if (e.kind == trace::kDos && e.ax == dos::kRead && e.bx > 4 && e.cx != 2) ++pieces;
  EXPECT_EQ(pieces, 1u) << "one word a read, but the group's piece";
}

// The releases between record 2's lock answered 33 (and 59h telling so) and the next try of
// it: the first pause probes for DESQview, then releases on every poll; the second releases on
// every poll. expected: one release as kind and AX, in order, and AX afterwards.
void Pauses(const FixtureRun& run, const std::vector<Entry>& release, bool desqview) {
  auto lockTwo = [](const Entry& e) { return IsDos(e, dos::kLockRegion) && e.dx == kWord2; };
  size_t at = 0;
  while (at < run.trace.size() && !lockTwo(run.trace[at])) ++at;
  for (size_t pause = 0; pause < 2; ++pause) {
    ASSERT_LT(at, run.trace.size());
    EXPECT_TRUE(Failed(run.trace[at]) && run.trace[at].result == 33) << "pause " << pause;
    ++at;
    // The reason is asked for at the failing call itself, before anything else.
    ASSERT_LT(at, run.trace.size());
    EXPECT_TRUE(IsDos(run.trace[at], dos::kExtendedError) && run.trace[at].result == 33)
        << "pause " << pause;
    ++at;
    // The status line on the console (standard error, not redirected): what the wait is for.
    ASSERT_LT(at, run.trace.size());
    EXPECT_TRUE(IsDos(run.trace[at], dos::kWrite) && run.trace[at].bx == 2) << "pause " << pause;
    ++at;
    if (pause == 0) {
      ASSERT_TRUE(IsDos(run.trace[at], dos::kSetDate)) << "the probe comes first";
      EXPECT_EQ(run.trace[at].result & 0xFF, desqview ? 0x00 : 0xFF);
      ++at;
    }
    for (size_t poll = 0; poll < kPolls; ++poll)
      for (const Entry& r : release) {
        ASSERT_LT(at, run.trace.size());
        const Entry& e = run.trace[at++];
        EXPECT_TRUE(e.kind == r.kind && e.ax == r.ax && e.result == r.result && e.answer == 0)
            << "pause " << pause << " poll " << poll << ": INT " << std::hex << int(e.kind)
            << " AX=" << e.ax << " -> " << e.result << " answer " << int(e.answer);
      }
    ASSERT_LT(at, run.trace.size());
    EXPECT_TRUE(lockTwo(run.trace[at])) << "the lock is tried again after the pause";
  }
  EXPECT_FALSE(Failed(run.trace[at])) << "the third try gets the lock";
}

void DesqviewPauses(const FixtureRun& run) {
  Pauses(run,
         {{trace::kDesqview, 0, 0x101A, 0, 0, 0, 0, 0, 0x101A},
          {trace::kDesqview, 0, 0x1000, 0, 0, 0, 0, 0, 0x1000},
          {trace::kDesqview, 0, 0x1025, 0, 0, 0, 0, 0, 0x1025}},
         true);
}

void MultiplexPauses(const FixtureRun& run) {
  Pauses(run, {{trace::kMultiplex, 0, 0x1680, 0, 0, 0, 0, 0, 0x0000}}, false);
}

// Without it the library still issues 1680h, and AL stays 80h.
void NeitherPauses(const FixtureRun& run) {
  Pauses(run, {{trace::kMultiplex, 0, 0x1680, 0, 0, 0, 0, 0, 0x1680}}, false);
}

// kTries tries of what (and before them, more tried once), each answered as failing, and a
// pause between two of them.
void Bounded(const FixtureRun& run, bool (*what)(const Entry&), size_t more = 0) {
  EXPECT_EQ(run.lost, 0);
  EXPECT_EQ(Count(run, what), kTries + more);
  EXPECT_EQ(Count(run, [](const Entry& e) { return e.kind == trace::kMultiplex; }),
            kRetryLimit * kPolls)
      << "every pause of the bound";
}

bool IsCritical(const Entry& e) {
  return e.kind == trace::kCritical;
}

bool IsPassedOn(const Entry& e) {
  return e.kind == trace::kPassedOn;
}

// Every INT 24h call answered: the handler asked 59h, which told extended, and answered
// answer itself, or, passedOn, left it to the handler before it.
void Critical(const FixtureRun& run, uint16_t extended, uint8_t answer, bool passedOn) {
  size_t calls = 0;
  for (size_t at = Find(run, 0, IsCritical); at < run.trace.size();
       at = Find(run, at + 1, IsCritical), ++calls) {
    ASSERT_LT(at + 1, run.trace.size());
    const Entry& asked = run.trace[at + 1];
    EXPECT_TRUE(asked.kind == trace::kDos && IsFunction(asked, dos::kExtendedError) &&
                asked.result == extended)
        << "the handler asks 59h first, told " << extended;
    const bool passed = at + 2 < run.trace.size() && IsPassedOn(run.trace[at + 2]);
    EXPECT_EQ(passed, passedOn);
    EXPECT_EQ(run.trace[at].answer, answer);
  }
  EXPECT_GT(calls, 0u) << "INT 24h was called";
}

// On the forgetful kernel no 59h comes after a call that succeeded, where it would tell 0:
// each follows the failure it asks about (or the handler's own 59h, inside that failure).
void ForgetsAfterSuccess(const FixtureRun& run) {
  for (size_t at = 1; at < run.trace.size(); ++at) {
    const Entry& e = run.trace[at];
    const Entry& before = run.trace[at - 1];
    if (IsDos(e, dos::kExtendedError) && before.kind == trace::kDos &&
        !IsFunction(before, dos::kExtendedError)) {
      EXPECT_TRUE(Failed(before)) << "59h after AX=" << std::hex << before.ax;
    }
  }
}

// FIXTURE.COM's cases, all in one DOSBox session, with the sweep below.
struct Case {
  const char* name;
  const char* script;
  int errorlevel;
  int adjusted;      // records adjusted; -1 every one
  const char* said;  // what the last line begins with; nullptr: no last line (aborted)
  void (*check)(const FixtureRun&);
  bool finish = false;  // a plain run after it, which must finish it
};

// A run ended by the fixture (as a reboot ends it) after adjusted of the board's 5 records,
// and the plain run after it, which finishes it from there.
template <int adjusted>
void FinishedAfter(const FixtureRun& run) {
  EXPECT_EQ(Count(run, [](const Entry& e) { return e.kind == trace::kAborted; }), 1u);
  ASSERT_TRUE(run.finish.ran);
  EXPECT_EQ(run.finish.errorlevel, 0);
  EXPECT_EQ(run.finish.out, std::string(kWarnings) + "a run on this file was cut off after " +
                                std::to_string(adjusted) + " of 5 records; finishing it\r\n" +
                                kDoneLine);
  EXPECT_EQ(FinishProblems(run.finish.out, run.finish.errorlevel, FaultBoard(), run.finish.after),
            "");
}

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

const Case kCases[] = {
    {"ServiceSequence", "sharing\n", 0, -1, "done.", ServiceSequence},
    // The first lock is the run's own, on its progress file; the third record 2's.
    {"WaitsUnderDesqview", "sharing\ndesqview\n5C00 call 3 held\n5C00 call 4 held\n", 0, -1,
     "done.", DesqviewPauses},
    {"WaitsUnderAHostThatHonours1680h", "sharing\nmultiplex\n5C00 call 3 held\n5C00 call 4 held\n",
     0, -1, "done.", MultiplexPauses},
    {"WaitsUnderNeither", "sharing\n5C00 call 3 held\n5C00 call 4 held\n", 0, -1, "done.",
     NeitherPauses},
    // In use by another program all along: DOS's INT 24h after every try, answered Fail.
    // The reason is the one the handler was told, not 59h's "failed at INT 24h" (83) after it.
    // Every try opens read/write deny-none (C2h) as well, after the sharing conflict.
    {"OpenBounded", "sharing\nmultiplex\n3D held\n", 1, 0,
     "C:\\BBS\\GLOBAL\\SYSTEM\\MESSAGES.HDR could not be opened for update (in use by another "
     "program)",
     [](const FixtureRun& run) {
       Bounded(run, [](const Entry& e) { return IsDos(e, dos::kOpen | kRunMode); });
       EXPECT_EQ(Count(run,
                       [](const Entry& e) {
                         return IsDos(e, dos::kOpen | kReadWriteDenyNone | kNoInherit);
                       }),
                 kTries);
       Critical(run, 32, trace::kFail, false);
     }},
    {"LockBounded", "sharing\nmultiplex\n5C00 bytes 250 252 held\n", 3, 1, "stopped: ",
     [](const FixtureRun& run) {
       Bounded(run, [](const Entry& e) { return IsDos(e, dos::kLockRegion) && e.dx == kWord2; });
     }},
    // The BIOS starts the day's count again at midnight, 100 ticks into the wait: the bound
    // is still the clock's, every pause as long as any other.
    {"LockBoundedAcrossMidnight", "sharing\nmultiplex\nmidnight\n5C00 bytes 250 252 held\n", 3, 1,
     "stopped: ",
     [](const FixtureRun& run) {
       Bounded(run, [](const Entry& e) { return IsDos(e, dos::kLockRegion) && e.dx == kWord2; });
     }},
    // Record 2 locked by another program: a compatibility handle's read meets INT 24h. The
    // first group's read of it, tried once, ends that group before it.
    {"ReadBounded", "sharing\nmultiplex\n3F bytes 250 252 held\n", 3, 1,
     "stopped: could not read record 2 (locked by another program)",
     [](const FixtureRun& run) {
       Bounded(
           run, [](const Entry& e) { return IsDos(e, dos::kRead) && Failed(e) && e.cx == 2; }, 1);
       Critical(run, 33, trace::kFail, false);
     }},
    // A kernel that forgets the extended error at the next call that succeeds, as the
    // FreeDOS kernel does: the reason, taken at the failing call, survives the seeks, the
    // commit and the close after it.
    {"OpenBoundedOnAForgetfulKernel", "sharing\nmultiplex\nforgetful\n3D held\n", 1, 0,
     "C:\\BBS\\GLOBAL\\SYSTEM\\MESSAGES.HDR could not be opened for update (in use by another "
     "program)",
     [](const FixtureRun& run) { Critical(run, 32, trace::kFail, false); }},
    {"LockBoundedOnAForgetfulKernel", "sharing\nmultiplex\nforgetful\n5C00 bytes 250 252 held\n", 3,
     1, "stopped: could not read record 2 (locked by another program)", ForgetsAfterSuccess},
    {"ReadBoundedOnAForgetfulKernel", "sharing\nmultiplex\nforgetful\n3F bytes 250 252 held\n", 3,
     1, "stopped: could not read record 2 (locked by another program)", ForgetsAfterSuccess},
    {"SharingViolationAnsweredFail", "sharing\n3D call 1 held\n", 0, -1, "done.",
     [](const FixtureRun& run) { Critical(run, 32, trace::kFail, false); }},
    // The warning lines are the first write; record 2's word the third.
    {"LockViolationOfAWriteAnsweredFail", "sharing\n40 call 3 held\n", 0, -1, "done.",
     [](const FixtureRun& run) {
       Critical(run, 33, trace::kFail, false);
       EXPECT_EQ(run.trace[Find(run, 0, IsCritical)].ax, 0x1F02) << "a write, on drive C";
     }},
    // Drive not ready: the handler before ours decides, here Fail. 59h tells no hold of
    // another program (21), so the read is not tried again: the run stops at that record.
    // Fail is that call's failure, the reason the handler was told: no retry, no second ask.
    // The first read is the group's, in one piece; the third record 2's.
    {"DiskErrorPassedOn", "sharing\nprevious 3\n3F call 3 critical 2\n", 3, 1,
     "stopped: could not read record 2 (DOS error 21)",
     [](const FixtureRun& run) {
       Critical(run, 21, trace::kFail, true);
       EXPECT_EQ(Count(run, IsCritical), 1u) << "asked once";
     }},
    {"DiskErrorPassedOnAndRetried", "sharing\nprevious 1\n3F call 3 critical 2\n", 0, -1, "done.",
     [](const FixtureRun& run) {
       Critical(run, 21, trace::kRetry, true);
       EXPECT_EQ(Count(run, [](const Entry& e) { return IsDos(e, dos::kSetDate); }), 0u)
           << "no pause";
     }},
    // The open of the file found answers "no such file" (another program replacing it the
    // DOS way): nothing is created or cut (no 3Ch, and one 5Bh: the run's progress file,
    // made before the header's open), and the file is there again, under its name: the
    // replaced line, with the file as it was.
    {"OpenAnsweringNoSuchFileCreatesNothing", "3D call 1 error 2\n", 3, 0,
     "C:\\BBS\\GLOBAL\\SYSTEM\\MESSAGES.HDR was replaced or removed during the run: the 0 "
     "records adjusted went to the old copy.",
     [](const FixtureRun& run) {
       EXPECT_EQ(Count(run,
                       [](const Entry& e) {
                         return IsFunction(e, dos::kCreate) || IsFunction(e, dos::kCreateNew);
                       }),
                 1u);
     }},
    // The changes committed (68h) after the last write of the file, and before its close
    // and the last line.
    {"CommittedBeforeTheLastLine", "sharing\n", 0, -1, "done.",
     [](const FixtureRun& run) {
       auto last = [&](bool (*what)(const Entry&)) {
         size_t at = run.trace.size();
         for (size_t i = 0; i < run.trace.size(); ++i)
           if (what(run.trace[i])) at = i;
         return at;
       };
       const size_t commit = last([](const Entry& e) { return IsDos(e, dos::kCommit); });
       ASSERT_LT(commit, run.trace.size());
       EXPECT_LT(last([](const Entry& e) { return IsDos(e, dos::kWrite) && e.bx > 4; }), commit);
       EXPECT_LT(commit, last([](const Entry& e) { return IsDos(e, dos::kClose); }));
       EXPECT_LT(commit, last([](const Entry& e) { return IsDos(e, dos::kWrite) && e.bx == 1; }));
     }},
    // A commit that fails is a failed write: the stop line, never "done.". The first commit
    // is the progress file's, before the records.
    {"ACommitThatFailsIsAFailedWrite", "sharing\n68 call 2 error 31\n", 3, -1,
     "stopped: could not put the changes on the disk (a disk error)", nullptr},
    {"AProgressThatCannotBeKeptChangesNothing", "sharing\n68 call 1 error 31\n", 3, 0,
     "stopped: could not keep the run's progress in C:\\BBS\\GLOBAL\\SYSTEM\\UPGRADE.RUN (a disk "
     "error)",
     nullptr, true},
    // A DOS before 3.30 has no commit, and would answer 68h as done: the run never asks it,
    // and its close writes DOS's buffers.
    {"ADosBefore330IsNeverAskedToCommit", "sharing\ndos 320\n", 0, -1, "done.",
     [](const FixtureRun& run) {
       EXPECT_EQ(Count(run, [](const Entry& e) { return IsDos(e, dos::kCommit); }), 0u);
       EXPECT_EQ(Count(run, [](const Entry& e) { return IsDos(e, dos::kDosVersion); }), 1u)
           << "asked once";
     }},
    // Ended at record 3's lock, as a reboot ends it: a plain run after it finishes the run.
    {"CutOffThenFinished", "sharing\n5C00 call 4 end\n", 0, 2, nullptr, FinishedAfter<2>, true},
    // Ended after its "done." as it removes its progress file: the file tells that every
    // record is adjusted, and a plain run after it changes nothing.
    {"CutOffAfterDone", "sharing\n41 call 1 end\n", 0, -1, "done.", FinishedAfter<5>, true},
    // Abort is the operator's stop: DOS is answered Fail, and the run ends with its stop line
    // at that record, its own reason and status 3, rather than inside DOS without a word.
    {"DiskErrorPassedOnAndAborted", "sharing\nprevious 2\n3F call 4 critical 2\n", 3, 2,
     "stopped: could not read record 3 (stopped by the operator)",
     [](const FixtureRun& run) {
       Critical(run, 21, trace::kFail, true);
       EXPECT_EQ(Count(run, IsCritical), 1u) << "asked once";
       EXPECT_EQ(Count(run, [](const Entry& e) { return e.kind == trace::kAborted; }), 0u);
       const size_t passed = Find(run, 0, IsPassedOn);
       ASSERT_LT(passed, run.trace.size());
       EXPECT_EQ(run.trace[passed].answer, trace::kAbort) << "the handler before ours said Abort";
     }},
    // DOSBox Staging's DOS answers 5, 59h telling 5, for a file that may not be written and
    // for another program's sharing mode alike: the attribute tells them apart. Read-only:
    // refused at once, one open, no pause; the progress file, made before the header's open,
    // removed again.
    {"AReadOnlyHeaderIsRefusedAtOnce", "staging\nmultiplex\n3D error 5\n4300 attribute 33\n", 1, 0,
     "C:\\BBS\\GLOBAL\\SYSTEM\\MESSAGES.HDR could not be opened for update (read-only)",
     [](const FixtureRun& run) {
       EXPECT_EQ(Count(run, [](const Entry& e) { return IsFunction(e, dos::kOpen); }), 1u);
       EXPECT_EQ(Count(run, [](const Entry& e) { return e.kind == trace::kMultiplex; }), 0u);
       EXPECT_EQ(Count(run,
                       [](const Entry& e) {
                         return IsFunction(e, dos::kCreate) || IsFunction(e, dos::kCreateNew);
                       }),
                 1u);
       EXPECT_GE(Count(run, [](const Entry& e) { return IsFunction(e, dos::kDelete); }), 1u);
     }},
    // A file that may be written, held by another program past the bound: in use, as on a
    // DOS whose 59h tells 32, tried in both modes, and no INT 24h.
    {"OpenBoundedUnderStaging", "staging\nmultiplex\n3D held\n", 1, 0,
     "C:\\BBS\\GLOBAL\\SYSTEM\\MESSAGES.HDR could not be opened for update (in use by another "
     "program)",
     [](const FixtureRun& run) {
       Bounded(run, [](const Entry& e) { return IsDos(e, dos::kOpen | kRunMode); });
       EXPECT_EQ(Count(run,
                       [](const Entry& e) {
                         return IsDos(e, dos::kOpen | kReadWriteDenyNone | kNoInherit);
                       }),
                 kTries);
       EXPECT_EQ(Count(run, IsCritical), 0u);
     }},
    // Ctrl-C while the status line shows, met at the first pause (its DESQview probe): DOS's
    // ^C and line end below it, then the line cleared as any other, the screen blank after.
    {"ABreakWhileTheStatusLineShows",
     "sharing\nmultiplex\nscreen\n5C00 call 3 held\n5C00 call 4 held\n2B break\n", 0, -1, "done.",
     [](const FixtureRun& run) {
       EXPECT_EQ(std::count(run.screen.begin(), run.screen.end(), '\n'), 25) << "its 25 rows";
       EXPECT_EQ(run.screen.find_first_not_of("\r\n"), std::string::npos) << run.screen;
     }},
    // A write refused with 5 on a disk without a free cluster: the disk is full, at once. The
    // third write is the progress file's first slot, after the run's mark.
    {"AFullDiskUnderStaging", "staging\nmultiplex\n40 call 3 error 5\n36 full\n", 3, 0,
     "stopped: could not keep the run's progress in C:\\BBS\\GLOBAL\\SYSTEM\\UPGRADE.RUN (the disk "
     "is full",
     [](const FixtureRun& run) {
       EXPECT_EQ(Count(run, [](const Entry& e) { return e.kind == trace::kMultiplex; }), 0u);
     },
     true},
};

// The sweep: each call of a run that DOS can fail, failed once with each of these errors.
constexpr uint16_t kSweepErrors[] = {5, 31};
// More than a run of FaultBoard() makes.
constexpr uint16_t kSweepCalls = 80;
// Short reads and writes of the file's records and of the console.
constexpr uint16_t kShortCalls = 8;

// The processor check, on an 8086 and a 286 as the fixture presents them: cases of their
// own, after the sweep's.
constexpr const char* kOlderProcessors[] = {"cpu 8086\n", "cpu 286\n"};

struct Session {
  std::vector<FixtureRun> runs;
  std::string log;
  std::vector<std::string> sweep;  // the sweep's scripts, its runs after the table's
};

std::string SweepScript(size_t i) {
  const size_t errors = std::size(kSweepErrors) * kSweepCalls;
  if (i < errors)
    return "sharing\n* call " + std::to_string(i / std::size(kSweepErrors) + 1) + " error " +
           std::to_string(kSweepErrors[i % std::size(kSweepErrors)]) + "\n";
  i -= errors;
  return std::string("sharing\n") + (i % 2 == 0 ? "3F" : "40") + " call " +
         std::to_string(i / 2 + 1) + " count 1\n";
}

const Session& TheSession() {
  static const Session session = [] {
    Session s;
    std::vector<FixtureCase> cases;
    for (const Case& c : kCases) cases.push_back({c.script, FaultBoard(), c.finish});
    for (size_t i = 0; i < std::size(kSweepErrors) * kSweepCalls + 2 * kShortCalls; ++i) {
      s.sweep.push_back(SweepScript(i));
      cases.push_back({s.sweep.back(), FaultBoard(), true});
    }
    for (const char* script : kOlderProcessors) cases.push_back({script, FaultBoard()});
    s.runs = RunUnderFixture(cases, s.log);
    return s;
  }();
  return session;
}

class Fixture : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    if (!HaveDosBox())
      GTEST_SKIP() << "dosbox is not installed (Debian package dosbox): FIXTURE.COM was "
                      "built but is not run";
  }
};

TEST_P(Fixture, Run) {
  const Case& c = GetParam();
  const size_t index =
      static_cast<size_t>(std::find_if(std::begin(kCases), std::end(kCases),
                                       [&](const Case& row) { return row.name == c.name; }) -
                          std::begin(kCases));
  const FixtureRun& run = TheSession().runs[index];
  ASSERT_TRUE(run.ran) << run.out << TheSession().log;
  SCOPED_TRACE("trace:" + Describe(run.trace));
  const std::vector<uint8_t> before = FaultBoard();
  size_t adjusted = 0;
  EXPECT_EQ(FileProblems(before, run.after, adjusted), "");
  EXPECT_EQ(adjusted, c.adjusted < 0 ? RecordsIn(before) : static_cast<size_t>(c.adjusted));
  EXPECT_EQ(run.errorlevel, c.errorlevel);
  if (c.said == nullptr) {
    EXPECT_EQ(run.out, kWarnings);
  } else {
    ASSERT_EQ(run.out.rfind(kWarnings, 0), 0u) << run.out;
    EXPECT_EQ(run.out.substr(std::strlen(kWarnings), std::strlen(c.said)), c.said) << run.out;
    EXPECT_EQ(SaidProblems(run.out, run.errorlevel, adjusted, RecordsIn(before), false,
                           Allowed::kOneClearLine),
              "");
  }
  if (c.check != nullptr) c.check(run);
  if (c.finish && run.errorlevel != 0) {
    EXPECT_EQ(FinishProblems(run.finish.out, run.finish.errorlevel, before, run.finish.after), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Upgrade, Fixture, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& test) { return test.param.name; });

// What is wrong with the handles and locks of a run, as its trace shows them: every lock
// that held has its unlock, the file's handle its close.
std::string HandlesLeft(const std::vector<Entry>& trace) {
  std::string problems;
  for (size_t i = 0; i < trace.size(); ++i) {
    const Entry& e = trace[i];
    if (e.kind != trace::kDos || Failed(e)) continue;
    auto later = [&](auto same) {
      return std::any_of(trace.begin() + static_cast<long>(i) + 1, trace.end(), same);
    };
    if (e.ax == dos::kLockRegion && !later([&](const Entry& u) {
          return u.kind == trace::kDos && u.ax == dos::kUnlockRegion && u.bx == e.bx &&
                 u.cx == e.cx && u.dx == e.dx && u.si == e.si && u.di == e.di;
        }))
      problems += "\n  the lock at " + std::to_string(e.dx) + " is never unlocked";
    if ((IsFunction(e, dos::kOpen) || IsFunction(e, dos::kCreate)) &&
        !later([&](const Entry& u) { return IsDos(u, dos::kClose) && u.bx == e.result; }))
      problems += "\n  handle " + std::to_string(e.result) + " is never closed";
  }
  return problems;
}

// On an 8086 (FLAGS bits 12-15 kept set) or a 286 (kept clear), one line and errorlevel 1
// before anything else: no call but the line's and the end.
TEST(FixtureProcessor, OnAn8086OrA286OneLineAndErrorlevel1) {
  if (!HaveDosBox()) GTEST_SKIP() << "dosbox is not installed (Debian package dosbox)";
  const std::vector<FixtureRun>& runs = TheSession().runs;
  for (size_t i = 0; i < std::size(kOlderProcessors); ++i) {
    SCOPED_TRACE(kOlderProcessors[i]);
    const FixtureRun& run = runs[runs.size() - std::size(kOlderProcessors) + i];
    ASSERT_TRUE(run.ran) << run.out << TheSession().log;
    SCOPED_TRACE("trace:" + Describe(run.trace));
    EXPECT_EQ(run.errorlevel, 1);
    EXPECT_EQ(run.out, "This program needs a 386 or later.\r\n");
    EXPECT_EQ(run.after, FaultBoard());
    ASSERT_EQ(run.trace.size(), 2u);
    EXPECT_TRUE(IsDos(run.trace[0], dos::kDisplayString)) << "the line";
    EXPECT_TRUE(IsDos(run.trace[1], dos::kEnd | 1)) << "errorlevel 1";
  }
}

TEST(FixtureSweep, EveryCallFailingOnce) {
  if (!HaveDosBox()) GTEST_SKIP() << "dosbox is not installed (Debian package dosbox)";
  const Session& session = TheSession();
  const std::vector<uint8_t> before = FaultBoard();
  size_t failures = 0;
  // Which calls of the run the first error reached: every one up to the run's last.
  std::vector<bool> reached;
  for (size_t i = 0; i < session.sweep.size(); ++i) {
    const FixtureRun& run = session.runs[std::size(kCases) + i];
    if (!run.ran) {
      ADD_FAILURE() << session.sweep[i] << run.out;
      continue;
    }
    const auto injected = std::find_if(run.trace.begin(), run.trace.end(), [](const Entry& e) {
      return e.kind == trace::kDos && (e.answer & trace::kInjected) != 0;
    });
    if (i < std::size(kSweepErrors) * kSweepCalls && i % std::size(kSweepErrors) == 0)
      reached.push_back(injected != run.trace.end());
    if (injected == run.trace.end()) continue;  // the run makes fewer such calls
    const bool consoleHit = injected->ax == dos::kWrite && injected->bx <= 2;
    size_t adjusted = 0;
    std::string problems = FileProblems(before, run.after, adjusted);
    problems += SaidProblems(run.out, run.errorlevel, adjusted, RecordsIn(before), consoleHit,
                             Allowed::kOneClearLine) +
                HandlesLeft(run.trace);
    // A run that did not finish is finished by a plain run.
    if (run.errorlevel != 0)
      problems += FinishProblems(run.finish.out, run.finish.errorlevel, before, run.finish.after);
    if (!problems.empty() && ++failures <= 10)
      ADD_FAILURE() << session.sweep[i] << problems << "\n  said: " << run.out
                    << "\n  trace:" << Describe(run.trace);
  }
  EXPECT_EQ(failures, 0u);
  const size_t calls =
      static_cast<size_t>(std::find(reached.begin(), reached.end(), false) - reached.begin());
  EXPECT_GT(calls, 30u) << "the calls of a run of five records";
  EXPECT_LT(calls, reached.size()) << "kSweepCalls reaches past the end of a run";
  EXPECT_EQ(std::count(reached.begin() + static_cast<long>(calls), reached.end(), true), 0)
      << "the calls reached are the run's first ones";
}

}  // namespace
