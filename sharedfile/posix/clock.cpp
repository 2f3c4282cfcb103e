// The BIOS clock on Linux: the tick word from the monotonic clock, the time slice given to
// whatever else is ready to run, and a wait that sleeps until the tick it waits for, or a
// few milliseconds between two tries of a call.
#include <time.h>

#include "calls.h"
#include "posix.h"

namespace sharedfile::host {

using namespace posix;

namespace {

// The timer chip runs at 1193182 Hz and the BIOS counts one tick every 65536 of its
// cycles: about 18.2 ticks a second, 54.9 ms each.
constexpr unsigned __int128 kTimerHertz = 1193182;
constexpr unsigned __int128 kCyclesPerTick = 65536;
constexpr unsigned __int128 kNanosecondsPerSecond = 1'000'000'000;

unsigned __int128 MonotonicNanoseconds() {
  struct timespec now = {};
  SystemCall.clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<unsigned __int128>(now.tv_sec) * kNanosecondsPerSecond +
         static_cast<unsigned __int128>(now.tv_nsec);
}

// 128 bits: nanoseconds times the timer rate passes 64 bits after about four months.
unsigned __int128 TicksAt(unsigned __int128 nanoseconds) {
  return nanoseconds * kTimerHertz / (kCyclesPerTick * kNanosecondsPerSecond);
}

// The first nanosecond of tick number tick.
unsigned __int128 TickStart(unsigned __int128 tick) {
  const unsigned __int128 scaled = tick * kCyclesPerTick * kNanosecondsPerSecond;
  return (scaled + kTimerHertz - 1) / kTimerHertz;
}

}  // namespace

uint16_t ClockTicks() {
  return static_cast<uint16_t>(TicksAt(MonotonicNanoseconds()));
}

// The local time, as a DOS emulator's clock on this machine shows it.
uint16_t TimeOfDay() {
  struct timespec now = {};
  SystemCall.clock_gettime(CLOCK_REALTIME, &now);
  struct tm local = {};
  localtime_r(&now.tv_sec, &local);
  return static_cast<uint16_t>((local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) / 2);
}

// Gives the processor to whatever else is ready to run, and no more: a wait sleeps in
// SleepTicks or SleepBriefly, so that it uses next to no processor.
void ReleaseVmTimeSlice() {
  SystemCall.sched_yield();
}

namespace {

// How long a wait sleeps between two tries of its call: at first short beside the holders'
// own work (a record's lock lasts microseconds), twice as long at each step up to the
// longest, which is long beside a try's cost (an open's is tens of microseconds), so that a
// wait ends a few milliseconds after the release and takes next to no processor.
constexpr unsigned __int128 kFirstBriefSleep = 1'000'000;
constexpr uint16_t kLongestBriefStep = 4;  // 16 ms

// Sleeps for nanoseconds. Woken early by a signal (a stop asked for), the caller polls the
// clock and decides.
void SleepFor(unsigned __int128 nanoseconds) {
  const struct timespec pause = {static_cast<time_t>(nanoseconds / kNanosecondsPerSecond),
                                 static_cast<long>(nanoseconds % kNanosecondsPerSecond)};
  SystemCall.nanosleep(&pause, nullptr);
}

// The nanoseconds from now until ticks more ticks have begun.
unsigned __int128 UntilTick(uint16_t ticks) {
  const unsigned __int128 now = MonotonicNanoseconds();
  return TickStart(TicksAt(now) + ticks) - now;
}

}  // namespace

void SleepTicks(uint16_t ticks) {
  if (ticks == 0) return;
  SleepFor(UntilTick(ticks));
}

bool SleepBriefly(uint16_t ticks, uint16_t step) {
  if (ticks == 0) return true;
  const unsigned __int128 left = UntilTick(ticks);
  const unsigned __int128 brief = kFirstBriefSleep
                                  << (step < kLongestBriefStep ? step : kLongestBriefStep);
  SleepFor(left < brief ? left : brief);
  return true;
}

}  // namespace sharedfile::host
