// The reason of the last routine that failed, which LastError tells: noted where a routine
// answers an error or gives up its retries, and nowhere else, so that nothing the caller
// does afterwards (a close, a repair that succeeds) changes it.
#ifndef SHAREDFILE_FAILURE_H
#define SHAREDFILE_FAILURE_H

#include <stdint.h>

#include "host.h"

namespace sharedfile {

// Notes reason as the last routine's failure.
void NoteFailure(uint16_t reason);

// A routine that answers a count or a DOS error code begins: its answer is a count unless
// it answers an error through Answered or Refused (AnsweredError).
void StartAnswer();

// The true cause of a failed reply, as the host took it at the call; the code itself from a
// host that had no other.
inline uint16_t ReasonOf(const host::Reply& reply) {
  return reply.reason != 0 ? reply.reason : static_cast<uint16_t>(reply.value);
}

// A transfer's answer: the count, or the DOS error code, whose reason is noted. Out of
// line: the DOS program pays for every copy.
uint16_t Answered(const host::Reply& reply);

// A routine that is no transfer fails: the reason noted, its code answered, and the last
// transfer's answer left as it was for AnsweredError.
uint16_t FailedWith(const host::Reply& reply);

// A call refused before any DOS call: error, noted as the reason.
uint16_t Refused(uint16_t error);

}  // namespace sharedfile

#endif
