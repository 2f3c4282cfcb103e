// DOS file sharing on Linux: the access and sharing byte of every open, honoured between
// processes and between handles of one process as DOS with file sharing loaded does it.
//
// Every open marks what it holds and what it denies with one-byte OFD read locks above
// 4 GiB, where no DOS lock can reach (a DOS region ends at 4 GiB at most). Read locks of
// many opens sit side by side; a test for a write lock on the same byte (F_OFD_GETLK)
// finds any of them but the tester's own. An exclusive flock on the file keeps two opens
// from testing and marking at the same moment: flock, not an fcntl write lock, because a
// descriptor of a read-only file cannot hold a write lock. A native program's flock on the
// file holds that gate too: the file is then in use. The marks go when the open's
// description is closed.
#include <sys/file.h>

#include "calls.h"
#include "posix.h"

namespace sharedfile::host::posix {

// ---------------------------------------------------------------------------------------
// What an open holds and denies
// ---------------------------------------------------------------------------------------

namespace {

constexpr off_t kShareMarks = 0x1'0000'0010;
enum ShareMark : off_t {
  kHoldsRead,
  kHoldsWrite,
  kDeniesRead,
  kDeniesWrite,
  kCompatibility,
  kSharingMode,
};

struct Sharing {
  bool reads;
  bool writes;
  bool deniesRead;
  bool deniesWrite;
  bool compatibility;
};

Sharing SharingOf(uint8_t access, uint8_t mode, bool readOnlyFile) {
  Sharing sharing{};
  sharing.reads = access != kWriteAccess;
  sharing.writes = access != kReadAccess;
  sharing.deniesRead = mode == kDenyAll || mode == kDenyRead;
  sharing.deniesWrite = mode == kDenyAll || mode == kDenyWrite;
  sharing.compatibility = mode == kCompatibilityMode;
  // DOS lets a compatibility-mode reader of a read-only file share it with deny-write and
  // deny-none readers: such an open counts as a deny-write reader.
  if (sharing.compatibility && readOnlyFile && !sharing.writes) {
    sharing.compatibility = false;
    sharing.deniesWrite = true;
  }
  return sharing;
}

// Whether another open holds mark: 1 yes, 0 no, -1 the test failed (errno set).
int Marked(int fd, ShareMark mark) {
  struct flock test = LockRange(F_WRLCK, kShareMarks + mark, 1);
  if (Robust([&] { return SystemCall.fcntl(fd, F_OFD_GETLK, &test); }) != 0) return -1;
  return test.l_type != F_UNLCK ? 1 : 0;
}

bool Mark(int fd, ShareMark mark) {
  struct flock lock = LockRange(F_RDLCK, kShareMarks + mark, 1);
  return Robust([&] { return SystemCall.fcntl(fd, F_OFD_SETLK, &lock); }) == 0;
}

// ---------------------------------------------------------------------------------------
// The check
// ---------------------------------------------------------------------------------------

// The DOS sharing table as rules: a compatibility open meets only sharing-mode opens; a
// sharing-mode open meets compatibility opens, opens that deny what it wants, and opens
// that hold what it denies.
uint16_t CheckAndMark(int fd, const Sharing& sharing) {
  struct Rule {
    bool applies;
    ShareMark conflicting;
  };
  const Rule rules[] = {
      {sharing.compatibility, kSharingMode},
      {!sharing.compatibility, kCompatibility},
      {!sharing.compatibility && sharing.reads, kDeniesRead},
      {!sharing.compatibility && sharing.writes, kDeniesWrite},
      {!sharing.compatibility && sharing.deniesRead, kHoldsRead},
      {!sharing.compatibility && sharing.deniesWrite, kHoldsWrite},
  };
  for (const Rule& rule : rules) {
    if (!rule.applies) continue;
    const int marked = Marked(fd, rule.conflicting);
    if (marked < 0) return DosError(errno);
    if (marked > 0) return kAccessDenied;
  }
  const Rule marks[] = {
      {sharing.reads, kHoldsRead},
      {sharing.writes, kHoldsWrite},
      {sharing.deniesRead, kDeniesRead},
      {sharing.deniesWrite, kDeniesWrite},
      {sharing.compatibility, kCompatibility},
      {!sharing.compatibility, kSharingMode},
  };
  for (const Rule& mark : marks) {
    if (!mark.applies || Mark(fd, mark.conflicting)) continue;
    // Another program's lock over the marks (a whole-file lock) keeps the file in use.
    const uint16_t error = DosError(errno, Failing::kLock);
    return error == kLockViolation ? kAccessDenied : error;
  }
  return 0;
}

}  // namespace

// CheckAndMark under the file's gate. Opens hold the gate for microseconds; one that is not
// had at once is held by something else (another program's flock on the file), and the file
// is in use: 5, which OpenFile waits out with its own pauses, within its own bound.
uint16_t ShareOpen(int fd, uint8_t access, uint8_t mode, bool readOnlyFile) {
  const Sharing sharing = SharingOf(access, mode, readOnlyFile);
  if (Robust([&] { return SystemCall.flock(fd, LOCK_EX | LOCK_NB); }) != 0)
    return errno == EWOULDBLOCK ? kAccessDenied : DosError(errno);
  const uint16_t error = CheckAndMark(fd, sharing);
  SystemCall.flock(fd, LOCK_UN);
  return error;
}

}  // namespace sharedfile::host::posix
