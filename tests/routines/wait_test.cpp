// Waiting: the tick arithmetic and the multitasker probe, on a clock that moves only when
// the time slice is given up.
#include "wait.h"
#include "scripted_test.h"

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
    ScriptedHost& dos = Scripted();
    ReleaseTimeSlice();
    EXPECT_EQ(dos.log, std::vector<std::string>{"SetDate 17477 83 81"});
    ReleaseTimeSlice();
    ReleaseTimeSlice();
    EXPECT_EQ(dos.Count("ReleaseVmTimeSlice"), 2u);
    EXPECT_EQ(dos.Count("SetDate"), 1u);
    EXPECT_EQ(dos.Count("DesqviewCall"), 0u);
  });
}

TEST_F(WaitTest, UnderDesqviewTheSliceIsGivenUpThroughItsInterface) {
  InFreshProcess([] {
    ScriptedHost& dos = Scripted();
    dos.dateAnswer = 0;
    ReleaseTimeSlice();
    ReleaseTimeSlice();
    EXPECT_EQ(dos.log, (std::vector<std::string>{"SetDate 17477 83 81", "DesqviewCall 4122",
                                                 "DesqviewCall 4096", "DesqviewCall 4133"}));
    EXPECT_EQ(dos.Count("ReleaseVmTimeSlice"), 0u);
  });
}

TEST_F(WaitTest, TicksAreCountedAsChangesOfTheClockWord) {
  struct {
    uint16_t ticks;
    uint16_t startClock;
    uint32_t minimum, maximum;  // how far the clock moved
  } cases[] = {
      {0, 1000, 0, 1},           // the first poll already sees a change
      {19, 1000, 18, 20},        // the retry pause: about a second
      {0, 0, 1, 2},              // a clock word of 0 is no change
      {65535, 7, 65535, 65536},  // 65536 changes, the clock wraps back
  };
  for (const auto& c : cases) {
    dos.clock = c.startClock;
    dos.log.clear();
    WaitTicks(c.ticks);
    const uint32_t releases = dos.Count("ReleaseVmTimeSlice") + dos.Count("SetDate");
    EXPECT_GE(releases, c.minimum) << c.ticks;
    EXPECT_LE(releases, c.maximum) << c.ticks;
  }
}

TEST_F(WaitTest, EveryPollFirstGivesTheSliceAwayAlsoWhenTheClockHasNotMoved) {
  ReleaseTimeSlice();  // probed
  dos.releasesPerTick = 3;
  dos.releases = 0;
  dos.log.clear();
  WaitTicks(2);  // the first poll counts at once, then two ticks of three releases each
  EXPECT_EQ(dos.Count("ReleaseVmTimeSlice"), 6u);
}

TEST_F(WaitTest, RetryPauseLastsNineteenTicks) {
  ReleaseTimeSlice();  // probed
  const uint16_t start = dos.clock;
  RetryPause();
  EXPECT_EQ(static_cast<uint16_t>(dos.clock - start), 20) << "19 changes after the first poll";
}

}  // namespace
