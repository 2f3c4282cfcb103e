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

// Between two tries of a call refused for reason, after pauses pauses: false where the
// limit is reached, in pauses or in RetryLimit() pauses' worth of ticks since the first
// refusal by the clock (start, noted at it), or where the program has been asked to stop
// meanwhile; else, after the notice and a pause, true. The clock is read only once there is
// a wait: a call that succeeds costs nothing more.
bool RetryAgain(uint16_t reason, uint16_t pauses, uint16_t& start);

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
  if (retryOn != kAccessDenied) return true;
  const uint16_t reason = ReasonOf(reply);
  return reason == kSharingViolation || reason == kLockViolation ||
         (reason == kAccessDenied && !host::TellsHolds());
}

// Issues call, and while it fails with error retryOn for another program's hold, pauses
// about a second and issues it again with the same arguments; once RetryLimit() pauses'
// worth of ticks have elapsed since the first try by the clock (or that many pauses were
// made), or once the program has been asked to stop (a shutdown does not wait out another
// program), the last answer stands. A limit of 0 tries once.
template <class Call>
host::Reply Retrying(uint16_t retryOn, Call call) {
  uint16_t start = 0;
  for (uint16_t pauses = 0;; ++pauses) {
    const host::Reply reply = call();
    if (!HeldByAnother(retryOn, reply) || !RetryAgain(ReasonOf(reply), pauses, start)) return reply;
  }
}

}  // namespace sharedfile

#endif
