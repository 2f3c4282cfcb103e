#include "locked_write.h"

#include "failure.h"
#include "host.h"
#include "retry.h"

namespace sharedfile {

uint16_t LockWaiting(FileHandle handle, uint32_t position, uint32_t length) {
  const host::Reply lock =
      Retrying(host::kLockViolation, [&] { return host::LockRegion(handle, position, length); });
  if (!lock.failed || lock.value == host::kInvalidFunction) return 0;
  return Answered(lock);
}

uint16_t LockBytes(FileHandle handle, uint32_t position, uint32_t length) {
  const host::Reply lock = host::LockRegion(handle, position, length);
  return lock.failed ? Answered(lock) : 0;
}

uint16_t UnlockBytes(FileHandle handle, uint32_t position, uint32_t length) {
  const host::Reply unlock = host::UnlockRegion(handle, position, length);
  return unlock.failed ? static_cast<uint16_t>(unlock.value) : 0;
}

uint16_t WriteWaiting(FileHandle handle, uint16_t count, const void* buffer) {
  return Answered(
      Retrying(host::kAccessDenied, [&] { return host::Write(handle, count, buffer); }));
}

uint16_t LockedWrite(FileHandle handle, uint32_t position, uint16_t count, const void* buffer) {
  const bool locking = count != 0;
  // Not had: write nothing rather than unlocked.
  if (locking) {
    if (const uint16_t error = LockWaiting(handle, position, count)) return error;
  }
  const uint16_t written = WriteWaiting(handle, count, buffer);
  // Unlocked whatever the lock answered: without file sharing this is refused harmlessly,
  // and its failure changes neither the answer nor the reason noted.
  if (locking) host::UnlockRegion(handle, position, count);
  return written;
}

}  // namespace sharedfile
