// Fixed-length records by number, counted from 1.
#include <sharedfile/sharedfile.h>

#include "failure.h"
#include "host.h"
#include "locked_write.h"
#include "retry.h"
#include "seek.h"

namespace sharedfile {

namespace {

// 16 by 16 bits into 32, as the record arithmetic has always been.
uint32_t RecordOffset(uint16_t record, uint16_t length) {
  return static_cast<uint32_t>(record - 1) * length;
}

// Record 0 would be record 65536 to the arithmetic: a file of 4 GiB for the asking.
bool Numbered(uint16_t record, uint16_t length) {
  return record != 0 && WithinReach(RecordOffset(record, length), length);
}

}  // namespace

uint16_t ReadRecord(FileHandle handle, uint16_t record, uint16_t length, void* buffer) {
  StartAnswer();
  if (!Numbered(record, length)) return Refused(kInvalidParameter);
  if (const uint16_t error = SeekTo(handle, RecordOffset(record, length))) return error;
  const host::Reply read =
      Retrying(host::kAccessDenied, [&] { return host::Read(handle, length, buffer); });
  return Answered(read);
}

uint16_t WriteRecord(FileHandle handle, uint16_t record, uint16_t length, const void* buffer) {
  StartAnswer();
  // A zero-byte write would cut the file at the record: a record of no bytes writes nothing.
  if (length == 0) return 0;
  if (!Numbered(record, length)) return Refused(kInvalidParameter);
  const uint32_t offset = RecordOffset(record, length);
  if (const uint16_t error = SeekTo(handle, offset)) return error;
  return LockedWrite(handle, offset, length, buffer);
}

}  // namespace sharedfile
