// The characters of counted strings at byte positions and at the end of a file. The
// string's length never changes and an empty string transfers nothing: no zero-byte write
// ever cuts the file.
#include "failure.h"
#include "host.h"
#include "locked_write.h"
#include "retry.h"
#include "seek.h"
#include "sharedfile.h"

uint16_t ReadStringAt(FileHandle handle, uint32_t position, StringBuffer string) {
  if (const uint16_t error = SeekTo(handle, position)) return error;
  if (string.length == 0) return 0;
  const host::Reply read = Retrying(
      host::kAccessDenied, [&] { return host::Read(handle, string.length, string.chars); });
  return Answered(read);
}

uint16_t WriteStringAt(FileHandle handle, uint32_t position, String string) {
  if (const uint16_t error = SeekTo(handle, position)) return error;
  if (string.empty()) return 0;
  return LockedWrite(handle, position, string.length, string.chars);
}

uint16_t AppendString(FileHandle handle, String string) {
  // Appending takes no lock and is not repeated: a retried append could land twice.
  const host::Reply end = host::Seek(handle, host::kSeekFromEnd, 0);
  if (end.failed) return Answered(end);
  if (string.empty()) return 0;
  return Answered(host::Write(handle, string.length, string.chars));
}
