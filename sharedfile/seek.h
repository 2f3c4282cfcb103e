// Moving the file position before a positioned transfer.
#ifndef SHAREDFILE_SEEK_H
#define SHAREDFILE_SEEK_H

#include <stdint.h>

#include <sharedfile/sharedfile.h>

#include "failure.h"
#include "host.h"

namespace sharedfile {

// Positions are signed 32-bit numbers to FileSize and to the board's programs: no transfer
// reaches 2 GiB, so no file grows to a length FileSize cannot tell, and no region is one that
// DOS cannot lock (its end past 4 GiB). Whether count bytes at position lie below 2 GiB.
constexpr uint32_t kPositionLimit = 0x80000000;
inline bool WithinReach(uint32_t position, uint32_t count) {
  return position < kPositionLimit && count < kPositionLimit - position;
}

// Moves the file position to position: 0, or the DOS error when the move was refused. A
// transfer after a refused move would take or put its bytes wherever the position was left.
inline uint16_t SeekTo(FileHandle handle, uint32_t position) {
  const host::Reply seek = host::Seek(handle, host::kSeekFromStart, static_cast<int32_t>(position));
  return seek.failed ? Answered(seek) : 0;
}

}  // namespace sharedfile

#endif
