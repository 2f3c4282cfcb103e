#include "locked_write.h"

#include "host.h"
#include "retry.h"

bool LockWaiting(FileHandle handle, uint32_t position, uint32_t length) {
  const host::Reply lock =
      Retrying(host::kLockViolation, [&] { return host::LockRegion(handle, position, length); });
  return !lock.failed || lock.value != host::kLockViolation;
}

uint16_t WriteWaiting(FileHandle handle, uint16_t count, const void* buffer) {
  return static_cast<uint16_t>(
      Retrying(host::kAccessDenied, [&] { return host::Write(handle, count, buffer); }).value);
}

uint16_t LockedWrite(FileHandle handle, uint32_t position, uint16_t count, const void* buffer) {
  const bool locking = count != 0;
  // Still held by another program after every try: write nothing rather than unlocked.
  if (locking && !LockWaiting(handle, position, count)) return host::kLockViolation;
  const uint16_t written = WriteWaiting(handle, count, buffer);
  // Unlocked whatever the lock answered: without file sharing this is refused harmlessly.
  if (locking) host::UnlockRegion(handle, position, count);
  return written;
}
