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

// Issues call, and while it fails with error retryOn, pauses about a second and issues it
// again with the same arguments; after kRetryLimit pauses, or once the program has been
// asked to stop (a shutdown does not wait out another program), the last answer stands.
template <class Call>
host::Reply Retrying(uint16_t retryOn, Call call) {
  for (uint16_t pauses = 0;; ++pauses) {
    const host::Reply reply = call();
    if (!reply.failed || reply.value != retryOn || pauses == kRetryLimit) return reply;
    NoticeRetry(ReasonOf(reply), pauses);
    RetryPause();
    if (host::StopRequested()) return reply;
  }
}

#endif
