// MESSAGES.HDR as the upgrade knows it: where it lies, and records of one size, each with the
// word the upgrade adjusts at the same offset. Nothing else here, so that the tests and the
// benchmarks take the same facts without the run.
#ifndef UPGRADE_HEADER_FORMAT_H
#define UPGRADE_HEADER_FORMAT_H

#include <stdint.h>

constexpr uint16_t kRecordSize = 136;
constexpr uint16_t kAdjustedWordOffset = 114;
constexpr uint16_t kWordSize = 2;  // the adjusted word, little-endian

// Records whose word lies wholly inside a file of this length; a last, partial record
// without a whole word is left alone.
constexpr uint32_t RecordsWithWord(int32_t length) {
  return length < kAdjustedWordOffset + kWordSize
             ? 0
             : (static_cast<uint32_t>(length) - kAdjustedWordOffset - kWordSize) / kRecordSize + 1;
}

// Where the header lies on the current drive.
constexpr char kHeaderPath[] = "\\BBS\\GLOBAL\\SYSTEM\\MESSAGES.HDR";

#endif
