// Moving the file position before a positioned transfer.
#ifndef SHAREDFILE_SEEK_H
#define SHAREDFILE_SEEK_H

#include <stdint.h>

#include "failure.h"
#include "host.h"
#include "sharedfile.h"

// Moves the file position to position: 0, or the DOS error when the move was refused. A
// transfer after a refused move would take or put its bytes wherever the position was left.
inline uint16_t SeekTo(FileHandle handle, uint32_t position) {
  const host::Reply seek = host::Seek(handle, host::kSeekFromStart, static_cast<int32_t>(position));
  return seek.failed ? Answered(seek) : 0;
}

#endif
