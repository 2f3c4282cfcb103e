// Waiting: the tick arithmetic and the multitasker probe, on a clock that moves only when
// the time slice is given up.
#include <sharedfile/wait.h>

#include "modes.h"
#include "scripted_test.h"

using namespace sharedfile;

namespace {

class WaitTest : public ScriptedTest {
 protected:
  // Runs body in a fresh process, where the multitasker has not been probed yet.
  template <class Body>
  void InFreshProcess(Body body) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
          ResetScripted();
          body();
          std::exit(testing::Test::HasFailure() ? 1 : 0);
        },
        testing::ExitedWithCode(0), "");
  }
};

TEST_F(WaitTest, TheFirstReleaseOnlyProbesForDesqview) {
  InFreshProcess([] {
    ScriptedHost& fresh = Scripted();
    ReleaseTimeSlice();
    EXPECT_EQ(fresh.log, std::vector<std::string>{"SetDate 17477 83 81"});
    ReleaseTimeSlice();
    ReleaseTimeSlice();
    EXPECT_EQ(fresh.Count("ReleaseVmTimeSlice"), 2u);
    EXPECT_EQ(fresh.Count("SetDate"), 1u);
    EXPECT_EQ(fresh.Count("DesqviewCall"), 0u);
  });
}

TEST_F(WaitTest, UnderDesqviewTheSliceIsGivenUpThroughItsInterface) {
  InFreshProcess([] {
    ScriptedHost& fresh = Scripted();
    fresh.dateAnswer = 0;
    ReleaseTimeSlice();
    ReleaseTimeSlice();
    EXPECT_EQ(fresh.log, (std::vector<std::string>{"SetDate 17477 83 81", "DesqviewCall"}));
    EXPECT_EQ(fresh.Count("ReleaseVmTimeSlice"), 0u);
  });
}

// The ticks elapsed, now minus start, however far the clock moved between two polls: a
// program that gets the processor seldom waits the clock's time, not so many polls.
TEST_F(WaitTest, TicksAreCountedAsTheClocksElapsedTime) {
  ReleaseTimeSlice();  // probed
  struct {
    uint16_t ticks;
    uint16_t startClock;
    uint16_t ticksPerRelease;  // the clock seen seldom: it moved this far at each poll
    uint32_t releases;         // the polls the wait takes
  } cases[] = {
      {0, 1000, 1, 1},       // one release at least
      {19, 1000, 1, 19},     // the retry pause: about a second
      {19, 65530, 1, 19},    // across the tick word's wrap
      {19, 1000, 7, 3},      // a clock read seldom: 21 ticks in three polls
      {19, 1000, 400, 1},    // ... or once in a long while
      {65535, 7, 1, 65535},  // the longest wait
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.ticks) + " ticks from " + std::to_string(c.startClock) + " by " +
                 std::to_string(c.ticksPerRelease));
    dos.clock = c.startClock;
    dos.ticksPerRelease = c.ticksPerRelease;
    dos.log.clear();
    WaitTicks(c.ticks);
    EXPECT_EQ(dos.Count("ReleaseVmTimeSlice"), c.releases);
  }
}

// The bound of a retried call is the clock's two minutes: with the clock seen only every 50
// ticks, a lock held for ever is given up after about 2280 ticks, not after 120 pauses
// that each lasted far longer than a second.
TEST_F(WaitTest, TheRetryBoundIsTheClocksTime) {
  dos.files["C:\\H.DAT"] = std::vector<uint8_t>(408);
  const FileHandle handle = OpenFile("C:\\H.DAT", kRunMode);
  dos.ticksPerRelease = 50;
  dos.Fail("LockRegion", 33, 1000);
  // What the status line is told: the clock's seconds, not the pauses made.
  static uint16_t toldSeconds;
  toldSeconds = 0;
  SetRetryNotice([](uint16_t, uint16_t seconds) { toldSeconds = seconds; });
  const uint16_t start = dos.clock;
  const uint8_t word[2] = {1, 2};
  EXPECT_EQ(WriteAt(handle, 114, 2, word), 33);
  const uint16_t waited = static_cast<uint16_t>(dos.clock - start);
  EXPECT_GE(waited, kRetryLimit * 19);
  EXPECT_LE(waited, kRetryLimit * 19 + 50);
  EXPECT_EQ(dos.Count("LockRegion"), 47u) << "a try after every pause of the clock's second";
  SetRetryNotice(nullptr);
  EXPECT_EQ(toldSeconds, 2250 * 10 / 182) << "45 pauses of 50 ticks before the last";
}

TEST_F(WaitTest, EveryPollFirstGivesTheSliceAwayAlsoWhenTheClockHasNotMoved) {
  ReleaseTimeSlice();  // probed
  dos.releasesPerTick = 3;
  dos.releases = 0;
  dos.log.clear();
  WaitTicks(2);  // two ticks of three releases each
  EXPECT_EQ(dos.Count("ReleaseVmTimeSlice"), 6u);
}

// Between two polls the host may sleep until the tick the wait ends at (Linux does; DOS
// polls on): asked for the ticks still to go, and not at all for a wait that is over.
TEST_F(WaitTest, AWaitAsksTheHostToSleepTheTicksStillToGo) {
  ReleaseTimeSlice();  // probed
  dos.sleeps = 0;
  WaitTicks(0);
  EXPECT_EQ(dos.sleeps, 0u);
  WaitTicks(3);
  // The scripted clock moves a tick a release: after the first two polls, not the last.
  EXPECT_EQ(dos.sleeps, 2u);
}

// Where the host sleeps briefly between tries (Linux), a held call is tried again after
// every short sleep: it goes ahead within the pause in which the holder lets go, not at the
// pause's end, and the pause rule stays: one notice a pause, the bound the clock's.
TEST_F(WaitTest, WhereTheHostSleepsBrieflyAWaitEndsSoonAfterTheRelease) {
  dos.files["C:\\H.DAT"] = std::vector<uint8_t>(408);
  const FileHandle handle = OpenFile("C:\\H.DAT", kRunMode);
  dos.sleepsBriefly = true;
  static uint16_t notices;
  SetRetryNotice([](uint16_t, uint16_t) { ++notices; });
  const uint8_t word[2] = {1, 2};
  struct {
    const char* what;
    uint32_t refusals;       // the lock's refusals before it is had
    uint16_t answer;         // WriteAt's
    uint32_t tries;          // LockRegion calls
    uint16_t noticesWanted;  // one before each pause
    uint16_t ticksAtMost;    // the clock's time the write took
  } cases[] = {
      {"let go after 5 tries", 5, 2, 6, 1, 1},
      // 8 brief sleeps to the tick, 19 ticks to the pause: 152 tries to a pause.
      {"let go in the second pause", 200, 2, 201, 2, 2 * 19},
      {"held for ever", 100000, 33, 0, kRetryLimit, kRetryLimit * 19 + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dos.script.clear();
    dos.log.clear();
    notices = 0;
    dos.Fail("LockRegion", 33, c.refusals);
    const uint16_t start = dos.clock;
    EXPECT_EQ(WriteAt(handle, 114, 2, word), c.answer);
    EXPECT_LE(static_cast<uint16_t>(dos.clock - start), c.ticksAtMost);
    if (c.tries != 0) {
      EXPECT_EQ(dos.Count("LockRegion"), c.tries);
    }
    EXPECT_EQ(notices, c.noticesWanted);
  }
  SetRetryNotice(nullptr);
  EXPECT_EQ(dos.Count("Write"), 0u) << "nothing written while the lock was never had";
}

// Where a locked read may not show another machine's write at once (GlusterFS), a lock is
// waited for by whole pauses, also where the host could sleep briefly.
TEST_F(WaitTest, ALockThatTheFileSystemHandsOverLateIsWaitedForByWholePauses) {
  dos.files["C:\\H.DAT"] = std::vector<uint8_t>(408);
  const FileHandle handle = OpenFile("C:\\H.DAT", 0x82);
  dos.sleepsBriefly = true;
  dos.waitsBriefly = false;
  dos.Fail("LockRegion", 33, 3);
  dos.log.clear();
  const uint16_t start = dos.clock;
  const uint8_t word[2] = {1, 2};
  EXPECT_EQ(WriteAt(handle, 114, 2, word), 2);
  EXPECT_EQ(dos.Count("LockRegion"), 4u);
  EXPECT_EQ(dos.briefSleeps, 0u);
  EXPECT_GE(static_cast<uint16_t>(dos.clock - start), 3 * 18);
}

// A stop asked for ends the wait at the next short sleep, the call not tried again.
TEST_F(WaitTest, AStopAskedForEndsAWaitOfShortSleepsAtOnce) {
  dos.files["C:\\H.DAT"] = std::vector<uint8_t>(408);
  const FileHandle handle = OpenFile("C:\\H.DAT", kRunMode);
  dos.sleepsBriefly = true;
  dos.stopFrom = 3;
  dos.Fail("LockRegion", 33, 100000);
  dos.log.clear();
  const uint8_t word[2] = {1, 2};
  EXPECT_EQ(WriteAt(handle, 114, 2, word), 33);
  EXPECT_EQ(dos.Count("LockRegion"), 3u) << "the first try and one after each of two sleeps";
}

TEST_F(WaitTest, RetryPauseLastsNineteenTicks) {
  ReleaseTimeSlice();  // probed
  const uint16_t start = dos.clock;
  RetryPause();
  EXPECT_EQ(static_cast<uint16_t>(dos.clock - start), 19);
}

}  // namespace
