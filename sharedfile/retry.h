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

// The wait of one retried call, from its first refusal: pauses of about a second by the
// clock, each slept in steps. Where the host can sleep briefly (Linux) and brief allows it,
// a step lasts a few milliseconds (the first the shortest) and the call is tried again after
// it, so that a wait ends within milliseconds of the release; elsewhere (DOS) a pause's one
// step is RetryPause, which gives the time slice away before every poll of the clock. Out of
// line, so that each retried call costs the DOS program only its loop.
class RetryWait {
 public:
  explicit RetryWait(bool brief) : brief_(brief) {}
  // After a try refused for reason: false where the wait is over, the limit reached at a
  // pause's start (in pauses, or in RetryLimit() pauses' worth of ticks since the first
  // refusal by the clock) or the program asked to stop meanwhile (a shutdown does not wait
  // out another program); else, after the notice at a pause's start and one step, true. The
  // clock is read only once there is a wait: a call that succeeds costs nothing more.
  bool Again(uint16_t reason);

 private:
  uint16_t first_ = 0;  // the clock at the first refusal
  uint16_t pauses_ = 0;
  uint16_t pauseStart_ = 0;
  uint16_t steps_ = 0;
  bool brief_;
  bool inPause_ = false;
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
  RetryWait wait(brief);
  for (;;) {
    const host::Reply reply = call();
    // A reply that did not fail is told here, before any call: under dosemu2's CPU emulator
    // the code a return comes back to, where it goes straight on to another call, is
    // translated again each time it runs.
    if (!reply.failed || !HeldByAnother(retryOn, reply) || !wait.Again(ReasonOf(reply)))
      return reply;
  }
}

}  // namespace sharedfile

#endif
