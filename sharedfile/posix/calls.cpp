// The system-call table, its EINTR and short-transfer loops, and the errno to DOS mapping.
#include "calls.h"
#include <sched.h>

#include "host.h"

#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

namespace sharedfile::host::posix {

// ---------------------------------------------------------------------------------------
// The table
// ---------------------------------------------------------------------------------------

namespace {

// The real calls that are not the C library's own function as the table has it.
int RealOpen(const char* path, int flags, mode_t mode) {
  return ::open(path, flags, mode);
}

int RealOpenat(int dir, const char* path, int flags, mode_t mode) {
  return ::openat(dir, path, flags, mode);
}

int RealFcntl(int fd, int command, struct flock* lock) {
  return ::fcntl(fd, command, lock);
}

int RealFadvise(int fd, off_t offset, off_t length, int advice) {
  const int error = ::posix_fadvise(fd, offset, length, advice);
  if (error == 0) return 0;
  errno = error;
  return -1;
}

int RealIoctl(int fd, unsigned long request, struct winsize* size) {
  return ::ioctl(fd, request, size);
}

}  // namespace

const SystemCalls kRealSystemCalls = {
#define SHAREDFILE_REAL_CALL(name, Name, result, parameters, real) real,
    SHAREDFILE_SYSTEM_CALLS(SHAREDFILE_REAL_CALL)
#undef SHAREDFILE_REAL_CALL
};

SystemCalls SystemCall = kRealSystemCalls;

// ---------------------------------------------------------------------------------------
// Whole transfers
// ---------------------------------------------------------------------------------------

size_t WriteAll(int fd, const void* buffer, size_t count, off_t offset) {
  const char* bytes = static_cast<const char*>(buffer);
  size_t done = 0;
  while (done < count) {
    const ssize_t n = Robust([&] {
      return offset < 0 ? SystemCall.write(fd, bytes + done, count - done)
                        : SystemCall.pwrite(fd, bytes + done, count - done,
                                            offset + static_cast<off_t>(done));
    });
    if (n < 0) break;
    if (n == 0) {
      // The kernel took nothing and said nothing: on a disk that is the disk being full.
      errno = ENOSPC;
      break;
    }
    done += static_cast<size_t>(n);
  }
  return done;
}

ssize_t ReadAll(int fd, void* buffer, size_t count, off_t offset) {
  char* bytes = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < count) {
    const ssize_t n = Robust([&] {
      return offset < 0 ? SystemCall.read(fd, bytes + done, count - done)
                        : SystemCall.pread(fd, bytes + done, count - done,
                                           offset + static_cast<off_t>(done));
    });
    if (n < 0) {
      if (done == 0) return -1;
      break;
    }
    if (n == 0) break;  // end of file
    done += static_cast<size_t>(n);
    if (offset < 0) break;  // a device hands over what it has; do not wait for more
  }
  return static_cast<ssize_t>(done);
}

// ---------------------------------------------------------------------------------------
// errno to DOS
// ---------------------------------------------------------------------------------------

uint16_t DosError(int error, Failing failing) {
  const bool lock = failing == Failing::kLock;
  const bool named = failing == Failing::kFile || failing == Failing::kPath;
  switch (error) {
    case ENOENT:
      if (!named) return kGeneralFailure;
      return failing == Failing::kPath ? kPathNotFound : kFileNotFound;
    case ENOTDIR:
    case ELOOP:
      return named ? kPathNotFound : kGeneralFailure;
    // A path longer than Linux takes (ERANGE: getcwd's buffer) is no "not found".
    case ENAMETOOLONG:
    case ERANGE:
      return named ? kPathTooLong : kGeneralFailure;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EACCES:
      return lock ? kLockViolation : kAccessDenied;
    case EPERM:
    case EISDIR:
    case ETXTBSY:
      return kAccessDenied;
    case EBADF:
      return kInvalidHandle;
    case EEXIST:
      return kFileExists;
    case EROFS:
      return kWriteProtected;
    case EAGAIN:
      // A non-blocking open that meets another program's lease: the file is in use until
      // the holder gives the lease up on its break.
      if (named) return kAccessDenied;
      return lock ? kLockViolation : kGeneralFailure;
    case ENOLCK:
      return lock ? kSharingBufferExceeded : kGeneralFailure;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDiskFull;
    default:
      return kGeneralFailure;
  }
}

}  // namespace sharedfile::host::posix
