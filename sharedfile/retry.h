// The retry rule shared by every routine that waits on other programs.
#ifndef SHAREDFILE_RETRY_H
#define SHAREDFILE_RETRY_H

#include <stdint.h>

#include <sharedfile/sharedfile.h>
#include <sharedfile/wait.h>

#include "failure.h"
#include "host.h"

namespace sharedfile {

// The pause between two tries, in BIOS clock ticks: about a second.
constexpr uint16_t kRetryPauseTicks = 19;

// Passes a coming pause on to the program's RetryNotice, if it has set one: the true
// cause of the refusal being waited out and the ticks waited for the call so far.
void NoticeRetry(uint16_t error, uint16_t ticks);

// Before a pause between two tries of a call refused for reason, after pauses pauses:
// false where the limit is reached, in pauses or in RetryLimit() pauses' worth of ticks
// since the first refusal by the clock (start, noted at it); else, after the notice, true.
// The clock is read only once there is a wait: a call that succeeds costs nothing more.
bool RetryAgain(uint16_t reason, uint16_t pauses, uint16_t& start);

// One pause of a retried call, about a second by the clock from its construction, slept in
// steps: where the host can sleep briefly (Linux), each step lasts a few milliseconds (the
// first the shortest) and the call is tried again after it, so that a wait ends within milliseconds
// of the release; elsewhere (DOS) the one step is RetryPause, which gives the time slice away
// before every poll of the clock, and the call is tried after it.
class PauseSteps {
 public:
  // brief: whether the steps may be brief where the host can sleep so; else RetryPause.
  explicit PauseSteps(bool brief);
  // Sleeps one step: false where the program has been asked to stop meanwhile (a shutdown
  // does not wait out another program), and the call is not tried again.
  bool Sleep();
  // Whether the pause's ticks have elapsed: the try after this step is its last.
  bool Over() const { return over_; }

 private:
  uint16_t start_;
  uint16_t steps_ = 0;
  bool brief_;
  bool over_ = false;
};

// Whether a call's failure is another program's hold, which a wait may see through. DOS
// answers 5 for a sharing conflict and for a lock on the bytes, but also for the caller's
// own mistake (a read-only handle written, a directory opened, a file that may not be
// written), which no wait mends: only a 5 that 59h tells as 32 or 33 is waited on, and a
// plain 5 too where the host's 59h cannot tell them apart.
inline bool HeldByAnother(uint16_t retryOn, const host::Reply& reply) {
  if (!reply.failed) return false;
  // The FreeDOS kernel answers a sharing conflict with 32 itself, not with 5.
  if (reply.value == kSharingViolation) return true;
  if (reply.value != retryOn) return false;
  const uint16_t reason = ReasonOf(reply);
  return reason == kSharingViolation || reason == kLockViolation || reason == kHeldOrDenied ||
         (reason == kAccessDenied && !host::TellsHolds());
}

// Issues call, and while it fails with error retryOn for another program's hold, pauses
// about a second and issues it again with the same arguments (on Linux also every few
// milliseconds within the pause, so that it goes ahead as soon as the hold ends); once
// RetryLimit() pauses' worth of ticks have elapsed since the first try by the clock (or that
// many pauses were made), or once the program has been asked to stop (a shutdown does not
// wait out another program), the last answer stands. A limit of 0 tries once. brief false:
// whole pauses, also where the host could sleep briefly.
template <class Call>
host::Reply Retrying(uint16_t retryOn, Call call, bool brief = true) {
  uint16_t start = 0;
  host::Reply reply = call();
  for (uint16_t pauses = 0; HeldByAnother(retryOn, reply); ++pauses) {
    if (!RetryAgain(ReasonOf(reply), pauses, start)) break;
    PauseSteps pause(brief);
    do {
      if (!pause.Sleep()) return reply;
      reply = call();
    } while (HeldByAnother(retryOn, reply) && !pause.Over());
  }
  return reply;
}

}  // namespace sharedfile

#endif
