// The retry rule shared by every routine that waits on other programs.
#ifndef SHAREDFILE_RETRY_H
#define SHAREDFILE_RETRY_H

#include <stdint.h>

#include "failure.h"
#include "host.h"
#include "sharedfile.h"
#include "wait.h"

// Passes a coming pause on to the program's RetryNotice, if it has set one: the true
// cause of the refusal being waited out.
void NoticeRetry(uint16_t error, uint16_t pauses);

// Whether a call's failure is another program's hold, which a wait may see through. DOS
// answers 5 for a sharing conflict and for a lock on the bytes, but also for the caller's
// own mistake (a read-only handle written, a directory opened, a file that may not be
// written), which no wait mends: only a 5 that 59h tells as 32 or 33 is waited on, and a
// plain 5 too where the host's 59h cannot tell them apart.
inline bool HeldByAnother(uint16_t retryOn, const host::Reply& reply) {
  if (!reply.failed || reply.value != retryOn) return false;
  if (retryOn != host::kAccessDenied) return true;
  const uint16_t reason = ReasonOf(reply);
  return reason == host::kSharingViolation || reason == host::kLockViolation ||
         (reason == host::kAccessDenied && !host::TellsHolds());
}

// Issues call, and while it fails with error retryOn for another program's hold, pauses
// about a second and issues it again with the same arguments; after RetryLimit() pauses, or
// once the program has been asked to stop (a shutdown does not wait out another program),
// the last answer stands.
template <class Call>
host::Reply Retrying(uint16_t retryOn, Call call) {
  for (uint16_t pauses = 0;; ++pauses) {
    const host::Reply reply = call();
    if (!HeldByAnother(retryOn, reply) || pauses >= RetryLimit()) return reply;
    NoticeRetry(ReasonOf(reply), pauses);
    RetryPause();
    if (host::StopRequested()) return reply;
  }
}

#endif
