// How the library waits: a pause of about a second between two tries of a DOS call, the
// processor's time slice handed to the multitasker on every poll of the BIOS clock.
#ifndef SHAREDFILE_WAIT_H
#define SHAREDFILE_WAIT_H

#include <stdint.h>

namespace sharedfile {

// About one second (19 ticks); leaves the caller's pending call untouched.
void RetryPause();

// Waits until ticks BIOS clock ticks have elapsed since the call (now minus start, however
// seldom the clock is looked at), releasing the time slice before every poll, at least once.
void WaitTicks(uint16_t ticks);

// Gives up the rest of the time slice to DESQview, or through the multiplex interrupt.
// The first call only probes for DESQview.
void ReleaseTimeSlice();

// How many pauses a retried call makes before its routine gives up: kRetryLimit (about two
// minutes) until the program sets another. 0 tries every call once: a program that must
// never stall gets the answer at once, and tries again when it sees fit. On Linux each
// thread has its own limit and notice (below), kRetryLimit and none at its start.
void SetRetryLimit(uint16_t pauses);
uint16_t RetryLimit();

// Told before every pause of a retried call: why it is waited out, the true cause as 59h
// tells it (32 another program has the file open, 33 it holds a lock on the bytes, 5 the
// file may not be written), and the seconds that call has been waited for so far, by the
// clock (0 before the first pause). A
// program sets one to tell its operator what it is waiting for; it must not call the file routines.
// None is set at the start.
using RetryNotice = void (*)(uint16_t error, uint16_t seconds);
void SetRetryNotice(RetryNotice notice);

}  // namespace sharedfile

#endif
