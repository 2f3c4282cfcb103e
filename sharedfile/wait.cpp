// Waiting that gives the processor away: the program holding the file gets the time to
// finish with it.
#include <sharedfile/wait.h>

#include "host.h"
#include "per_thread.h"
#include "retry.h"

namespace sharedfile {

namespace {

constexpr uint8_t kNotProbed = 0xFF;
constexpr uint8_t kNoDesqview = 0;
constexpr uint8_t kDesqview = 1;

SHAREDFILE_PER_THREAD uint8_t MultitaskerState = kNotProbed;

// Each thread's own: one that tries once meanwhile changes no other thread's waits.
SHAREDFILE_PER_THREAD RetryNotice Notice = nullptr;
SHAREDFILE_PER_THREAD uint16_t Limit = kRetryLimit;

// DESQview answers a set-date call for this impossible date ("DESQ"); DOS rejects it.
constexpr uint16_t kProbeYear = 0x4445;
constexpr uint8_t kProbeMonth = 0x53;
constexpr uint8_t kProbeDay = 0x51;
constexpr uint8_t kDateRejected = 0xFF;

}  // namespace

void ReleaseTimeSlice() {
  switch (MultitaskerState) {
    case kNotProbed:
      MultitaskerState = kNoDesqview;
      if (host::SetDate(kProbeYear, kProbeMonth, kProbeDay) != kDateRejected)
        MultitaskerState = kDesqview;
      return;
    case kDesqview:
      host::DesqviewCall();
      return;
    default:
      host::ReleaseVmTimeSlice();
      return;
  }
}

void WaitTicks(uint16_t ticks) {
  // The ticks elapsed, now minus start, not the changes the polls happened to see: a
  // program that gets the processor seldom (a busy machine, an idle scheduling class) still
  // waits the clock's time. 16-bit on purpose: the difference is right across the wrap.
  const uint16_t start = host::ClockTicks();
  for (;;) {
    ReleaseTimeSlice();
    const uint16_t waited = static_cast<uint16_t>(host::ClockTicks() - start);
    if (waited >= ticks) return;
    // Where the host can sleep, until the tick the wait ends at; on DOS the polls go on.
    host::SleepTicks(static_cast<uint16_t>(ticks - waited));
  }
}

// The retry loops issue the same call again right after this; it touches none of it.
void RetryPause() {
  WaitTicks(kRetryPauseTicks);
}

void SetRetryLimit(uint16_t pauses) {
  Limit = pauses;
}

uint16_t RetryLimit() {
  return Limit;
}

void SetRetryNotice(RetryNotice notice) {
  Notice = notice;
}

namespace {

// Before pause number pauses (from 0) of a call refused for reason: false where the limit
// is reached, in pauses or by the clock since the first refusal (first, noted at it); else,
// after the notice, true.
bool PauseAgain(uint16_t reason, uint16_t pauses, uint16_t& first) {
  const uint16_t limit = RetryLimit();
  if (pauses >= limit) return false;
  // 16-bit on purpose: right across the tick word's wrap. A bound past the wrap (a limit
  // over an hour) is counted in pauses alone.
  const uint16_t now = host::ClockTicks();
  if (pauses == 0) first = now;
  const uint16_t waited = static_cast<uint16_t>(now - first);
  const uint32_t bound = uint32_t{limit} * kRetryPauseTicks;
  if (bound <= 0xFFFF && waited >= bound) return false;
  NoticeRetry(reason, waited);
  return true;
}

}  // namespace

bool RetryWait::Again(uint16_t reason) {
  if (!inPause_) {
    if (!PauseAgain(reason, pauses_, first_)) return false;
    ++pauses_;
    pauseStart_ = host::ClockTicks();
    steps_ = 0;
    inPause_ = true;
  }
  const uint16_t waited = static_cast<uint16_t>(host::ClockTicks() - pauseStart_);
  if (waited >= kRetryPauseTicks) {
    inPause_ = false;
  } else if (brief_ &&
             host::SleepBriefly(static_cast<uint16_t>(kRetryPauseTicks - waited), steps_++)) {
    // The sleep itself gave the processor away.
    inPause_ = static_cast<uint16_t>(host::ClockTicks() - pauseStart_) < kRetryPauseTicks;
  } else {
    // The retry loops issue the same call again right after this; it touches none of it.
    RetryPause();
    inPause_ = false;
  }
  return !host::StopRequested();
}

void NoticeRetry(uint16_t error, uint16_t ticks) {
  // 65536 ticks to 3600 s, near enough: 18.2 ticks to the second.
  if (Notice != nullptr) Notice(error, static_cast<uint16_t>(uint32_t{ticks} * 10 / 182));
}

}  // namespace sharedfile
