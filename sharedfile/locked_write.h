// The locking discipline of every positioned write.
#ifndef SHAREDFILE_LOCKED_WRITE_H
#define SHAREDFILE_LOCKED_WRITE_H

#include <stdint.h>

#include <sharedfile/sharedfile.h>

namespace sharedfile {

// Locks length bytes (not 0) at position, waiting while another program holds any of them.
// 0 when they are locked, and where DOS cannot lock at all (error 1: no file sharing), so
// that the caller goes ahead unlocked; otherwise the DOS error, 33 when they are still held
// after every try, and nothing may be written: a lock refused for any other reason (a lock
// manager that is down or full, a disk error) is never a reason to write unlocked.
uint16_t LockWaiting(FileHandle handle, uint32_t position, uint32_t length);

// Writes count bytes at the current file position, waiting while DOS refuses access.
// Bytes written, or the DOS error code.
uint16_t WriteWaiting(FileHandle handle, uint16_t count, const void* buffer);

// Writes count bytes at the current file position, which is position, under a lock on
// exactly those bytes: lock (waiting while another program holds any of them), write
// (waiting while DOS refuses access), unlock. Where DOS cannot lock at all (no file
// sharing) the write goes ahead unlocked. A count of 0 takes no lock and sets the file's
// length to position. Bytes written, or the DOS error code of the lock or write that
// failed; when the lock is not had, nothing is written.
uint16_t LockedWrite(FileHandle handle, uint32_t position, uint16_t count, const void* buffer);

}  // namespace sharedfile

#endif
