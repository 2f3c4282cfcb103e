// Positioned reads and writes.
#include "host.h"
#include "locked_write.h"
#include "retry.h"
#include "sharedfile.h"

uint16_t ReadAt(FileHandle handle, uint32_t position, uint16_t count, void* buffer) {
  // After a failed seek the read would take the bytes wherever the file position was left.
  const host::Reply seek = host::Seek(handle, host::kSeekFromStart, static_cast<int32_t>(position));
  if (seek.failed) return static_cast<uint16_t>(seek.value);
  // Reads take no lock; a read that meets another program's lock is refused and retried.
  const host::Reply read =
      Retrying(host::kAccessDenied, [&] { return host::Read(handle, count, buffer); });
  return static_cast<uint16_t>(read.value);
}

uint16_t WriteAt(FileHandle handle, uint32_t position, uint16_t count, const void* buffer) {
  // After a failed seek the write would land wherever the file position was left.
  const host::Reply seek = host::Seek(handle, host::kSeekFromStart, static_cast<int32_t>(position));
  if (seek.failed) return static_cast<uint16_t>(seek.value);
  return LockedWrite(handle, position, count, buffer);
}
