#include "locked_write.h"

#include "host.h"
#include "retry.h"

uint16_t LockedWrite(FileHandle handle, uint32_t position, uint16_t count, const void* buffer) {
  const bool locking = count != 0;
  if (locking) {
    const host::Reply lock =
        Retrying(host::kLockViolation, [&] { return host::LockRegion(handle, position, count); });
    // Still held by another program after every try: write nothing rather than unlocked.
    if (lock.failed && lock.value == host::kLockViolation) return host::kLockViolation;
  }
  const host::Reply write =
      Retrying(host::kAccessDenied, [&] { return host::Write(handle, count, buffer); });
  // Unlocked whatever the lock answered: without file sharing this is refused harmlessly.
  if (locking) host::UnlockRegion(handle, position, count);
  return static_cast<uint16_t>(write.value);
}
