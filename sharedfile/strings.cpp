// The characters of counted strings at byte positions and at the end of a file. The
// string's length never changes and an empty string transfers nothing: no zero-byte write
// ever cuts the file.
#include <sharedfile/sharedfile.h>

#include "failure.h"
#include "host.h"
#include "locked_write.h"
#include "retry.h"
#include "seek.h"

namespace sharedfile {

namespace {

// Writes count bytes (not 0) at the end of the file under a lock of the region past the end,
// to 2 GiB, so that two programs appending at once never write at the same end: measure,
// lock, measure again, and where the end moved meanwhile, unlock and go again from the new
// end. The write itself is not repeated: under the lock nothing else lands there. Where DOS
// cannot lock at all (no file sharing) it goes ahead unlocked, as every locked write does.
// Bytes written, with where they begin in start; or the DOS error code.
uint16_t AppendLocked(FileHandle handle, uint16_t count, const void* buffer, uint32_t& start) {
  for (uint16_t tries = 0; tries <= kRetryLimit; ++tries) {
    const host::Reply end = host::Seek(handle, host::kSeekFromEnd, 0);
    if (end.failed) return Answered(end);
    if (!WithinReach(end.value, count)) return Refused(kInvalidParameter);
    const uint32_t region = kPositionLimit - end.value;
    if (const uint16_t error = LockWaiting(handle, end.value, region)) return error;
    const host::Reply again = host::Seek(handle, host::kSeekFromEnd, 0);
    uint16_t answer = 0;
    if (again.failed) {
      answer = Answered(again);
    } else if (again.value == end.value) {
      const host::Reply write = host::Write(handle, count, buffer);
      answer = Answered(write);
      if (!write.failed) start = end.value;
    }
    // An unlock that fails changes neither the answer nor the reason noted before it.
    host::UnlockRegion(handle, end.value, region);
    if (again.failed || again.value == end.value) return answer;
  }
  // Another program keeps moving the end without a lock of its own.
  return Refused(host::kLockViolation);
}

}  // namespace

uint16_t ReadStringAt(FileHandle handle, uint32_t position, StringBuffer string) {
  StartAnswer();
  if (!WithinReach(position, string.length)) return Refused(kInvalidParameter);
  if (const uint16_t error = SeekTo(handle, position)) return error;
  if (string.length == 0) return 0;
  const host::Reply read = Retrying(
      host::kAccessDenied, [&] { return host::Read(handle, string.length, string.chars); });
  return Answered(read);
}

uint16_t WriteStringAt(FileHandle handle, uint32_t position, String string) {
  StartAnswer();
  if (!WithinReach(position, string.length)) return Refused(kInvalidParameter);
  if (const uint16_t error = SeekTo(handle, position)) return error;
  if (string.empty()) return 0;
  return LockedWrite(handle, position, string.length, string.chars);
}

uint16_t AppendString(FileHandle handle, String string, uint32_t& start) {
  StartAnswer();
  if (string.empty()) {
    const host::Reply end = host::Seek(handle, host::kSeekFromEnd, 0);
    if (end.failed) return Answered(end);
    start = end.value;
    return 0;
  }
  return AppendLocked(handle, string.length, string.chars, start);
}

uint16_t AppendString(FileHandle handle, String string) {
  StartAnswer();
  uint32_t start = 0;
  return AppendString(handle, string, start);
}

}  // namespace sharedfile
