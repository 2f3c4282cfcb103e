// Positioned reads and writes.
#include <sharedfile/sharedfile.h>

#include "failure.h"
#include "host.h"
#include "locked_write.h"
#include "retry.h"
#include "seek.h"

namespace sharedfile {

namespace {

// Reads take no lock; a read that meets another program's lock is refused and retried.
host::Reply ReadWaiting(FileHandle handle, uint16_t count, void* buffer) {
  return Retrying(host::kAccessDenied, [&] { return host::Read(handle, count, buffer); });
}

// UpdateAt's work for either kind of change: apply() makes the change once the bytes are in.
template <class Apply>
uint16_t Update(FileHandle handle, uint32_t position, uint16_t count, void* buffer, Apply apply) {
  // Nothing to update; a write of nothing would cut the file.
  if (count == 0) return 0;
  if (!WithinReach(position, count)) return Refused(kInvalidParameter);
  if (const uint16_t error = SeekTo(handle, position)) return error;
  if (const uint16_t error = LockWaiting(handle, position, count)) return error;
  // Inside the lock no other program can change the bytes until they are written back.
  const host::Reply read = ReadWaiting(handle, count, buffer);
  uint16_t answer = Answered(read);
  if (!read.failed && answer == count) {
    apply();
    answer = SeekTo(handle, position);
    if (answer == 0) answer = WriteWaiting(handle, count, buffer);
  }
  // An unlock that fails changes neither the answer nor the reason noted before it.
  host::UnlockRegion(handle, position, count);
  return answer;
}

}  // namespace

uint16_t ReadAt(FileHandle handle, uint32_t position, uint16_t count, void* buffer) {
  StartAnswer();
  if (!WithinReach(position, count)) return Refused(kInvalidParameter);
  if (const uint16_t error = SeekTo(handle, position)) return error;
  return Answered(ReadWaiting(handle, count, buffer));
}

uint16_t WriteAt(FileHandle handle, uint32_t position, uint16_t count, const void* buffer) {
  StartAnswer();
  if (!WithinReach(position, count)) return Refused(kInvalidParameter);
  if (const uint16_t error = SeekTo(handle, position)) return error;
  return LockedWrite(handle, position, count, buffer);
}

uint16_t WriteHeldAt(FileHandle handle, uint32_t position, uint16_t count, const void* buffer) {
  StartAnswer();
  if (!WithinReach(position, count)) return Refused(kInvalidParameter);
  if (const uint16_t error = SeekTo(handle, position)) return error;
  return Answered(host::Write(handle, count, buffer));
}

uint16_t UpdateAt(FileHandle handle, uint32_t position, uint16_t count, void* buffer,
                  Change change) {
  StartAnswer();
  if (change == nullptr) return Refused(kInvalidParameter);
  return Update(handle, position, count, buffer, [&] { change(buffer); });
}

uint16_t UpdateAt(FileHandle handle, uint32_t position, uint16_t count, void* buffer,
                  ChangeWithContext change, void* context) {
  StartAnswer();
  if (change == nullptr) return Refused(kInvalidParameter);
  return Update(handle, position, count, buffer, [&] { change(buffer, count, context); });
}

}  // namespace sharedfile
