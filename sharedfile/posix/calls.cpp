// The system-call table, its EINTR and short-transfer loops, and the errno to DOS mapping.
#include "calls.h"

#include <sched.h>

#include "host.h"

#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <iterator>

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

namespace {

constexpr bool EachErrnoOnce() {
  for (size_t i = 0; i < std::size(kErrnoMap); ++i)
    for (size_t j = i + 1; j < std::size(kErrnoMap); ++j)
      if (kErrnoMap[i].error == kErrnoMap[j].error) return false;
  return true;
}
static_assert(EachErrnoOnce(), "one row an errno: a second would never be read");

}  // namespace

uint16_t DosError(int error, Failing failing) {
  for (const ErrnoRow& row : kErrnoMap) {
    if (row.error != error) continue;
    switch (failing) {
      case Failing::kHandle:
        return row.handle;
      case Failing::kFile:
        return row.file;
      case Failing::kPath:
        return row.path;
      case Failing::kLock:
        return row.lock;
    }
  }
  return kGeneralFailure;
}

}  // namespace sharedfile::host::posix
