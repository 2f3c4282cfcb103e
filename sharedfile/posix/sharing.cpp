// DOS file sharing on Linux: the access and sharing byte of every open, honoured between
// processes and between handles of one process, on this machine and on others that share
// the file, as DOS with file sharing loaded does it.
//
// Every open marks what it holds and what it denies with one-byte OFD read locks above
// 4 GiB, where no DOS lock can reach (a DOS region ends at 4 GiB at most). Read locks of
// many opens sit side by side; a test for a write lock on the same byte (F_OFD_GETLK)
// finds any of them but the tester's own. The marks sit on a description of their own,
// kept as long as the open, so that nothing done with the handle's locks ever touches them;
// they go when it is closed. The gate's description is kept as long too, unlocked: a
// close of any description of the file would drop the process's classic fcntl locks on it.
//
// A gate keeps two opens from testing and marking at the same moment: a one-byte OFD lock
// at 4 GiB, below the marks, on a third description, taken for the check alone. It meets
// only other gates, never a record lock, on any machine. A description of a read-only file
// cannot hold a write lock: its gate is a read lock, which keeps writers' gates out but not
// another reader's, so such an open tests again after marking. Where flock is a lock of its
// own kind (a disk of this machine, MooseFS), the gate takes an flock on the file too, so
// that a native program's flock keeps the file in use; where flock is a byte-range lock on
// the whole file (file_systems.cpp), it would meet every record lock, and the gate does
// without it: a native program's flock there is a byte-range lock that covers the gate.
#include <sys/file.h>

#include <string>

#include "calls.h"
#include "posix.h"

namespace sharedfile::host::posix {

// ---------------------------------------------------------------------------------------
// What an open holds and denies
// ---------------------------------------------------------------------------------------

namespace {

constexpr off_t kShareGate = static_cast<off_t>(kDosReach);
constexpr off_t kSpellingProbe = kShareGate + 0x08;
constexpr off_t kShareMarks = kShareGate + 0x10;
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

struct Rule {
  bool applies;
  ShareMark mark;
};

// The DOS sharing table as rules: a compatibility open meets only sharing-mode opens; a
// sharing-mode open meets compatibility opens, opens that deny what it wants, and opens
// that hold what it denies. 0, 5 on a conflict, or the DOS error of a test.
uint16_t Check(int marks, const Sharing& sharing) {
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
    const int marked = Marked(marks, rule.mark);
    if (marked < 0) return DosError(errno);
    if (marked > 0) return kAccessDenied;
  }
  return 0;
}

uint16_t MarkAll(int marks, const Sharing& sharing) {
  const Rule rules[] = {
      {sharing.reads, kHoldsRead},
      {sharing.writes, kHoldsWrite},
      {sharing.deniesRead, kDeniesRead},
      {sharing.deniesWrite, kDeniesWrite},
      {sharing.compatibility, kCompatibility},
      {!sharing.compatibility, kSharingMode},
  };
  for (const Rule& rule : rules) {
    if (!rule.applies || Mark(marks, rule.mark)) continue;
    // Another program's lock over the marks (a whole-file lock) keeps the file in use.
    const uint16_t error = DosError(errno, Failing::kLock);
    return error == kLockViolation ? kAccessDenied : error;
  }
  return 0;
}

// Another description of the file open on fd, writing or not: from the kernel's link to
// the very file, whatever its name has become meanwhile. -1 with errno set.
int Reopen(int fd, bool writes) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const int flags = (writes ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  return Robust([&] { return SystemCall.open(link.c_str(), flags, 0); });
}

// A description that did not open is in use where it met a lease, as at the first open.
uint16_t ReopenError(int error) {
  return error == EWOULDBLOCK ? kAccessDenied : DosError(error);
}

// Lets go of the gate, and of its flock where flocked.
void LeaveGate(int gate, const FileSystem& fileSystem, bool flocked) {
  struct flock unlock = LockRange(F_UNLCK, kShareGate, 1);
  SystemCall.fcntl(gate, F_OFD_SETLK, &unlock);
  if (flocked && !fileSystem.flockIsByteRange) SystemCall.flock(gate, LOCK_UN);
}

// Takes the gate on description gate, exclusive or shared: 0, 5 while another open or a
// native program's flock holds it, or the DOS error.
uint16_t TakeGate(int gate, bool exclusive, const FileSystem& fileSystem) {
  struct flock lock = LockRange(exclusive ? F_WRLCK : F_RDLCK, kShareGate, 1);
  if (Robust([&] { return SystemCall.fcntl(gate, F_OFD_SETLK, &lock); }) != 0) {
    const uint16_t error = DosError(errno, Failing::kLock);
    return error == kLockViolation ? kAccessDenied : error;
  }
  if (fileSystem.flockIsByteRange) return 0;
  if (Robust([&] { return SystemCall.flock(gate, LOCK_EX | LOCK_NB); }) == 0) return 0;
  const uint16_t error = errno == EWOULDBLOCK ? kAccessDenied : DosError(errno);
  LeaveGate(gate, fileSystem, false);
  return error;
}

}  // namespace

// Check and marks under the file's gate. Opens hold the gate for microseconds (a few round
// trips on a network); one that is not had at once is held by something else, and the file
// is in use: 5, which OpenFile waits out with its own pauses, within its own bound.
uint16_t ShareOpen(int fd, bool fdWrites, uint8_t access, uint8_t mode, bool readOnlyFile,
                   const FileSystem& fileSystem, ShareDescriptions& descriptions) {
  const Sharing sharing = SharingOf(access, mode, readOnlyFile);
  const int marks = Reopen(fd, false);
  if (marks < 0) return ReopenError(errno);
  const int gate = Reopen(fd, fdWrites);
  uint16_t error = gate < 0 ? ReopenError(errno) : TakeGate(gate, fdWrites, fileSystem);
  if (error == 0) {
    error = Check(marks, sharing);
    if (error == 0) error = MarkAll(marks, sharing);
    // A shared gate let another reader check meanwhile: of two that conflict, the later to
    // test again sees the other's marks.
    if (error == 0 && !fdWrites) error = Check(marks, sharing);
    LeaveGate(gate, fileSystem, true);
  }
  if (error != 0) {
    if (gate >= 0) SystemCall.close(gate);
    SystemCall.close(marks);
    return error;
  }
  descriptions = {marks, gate};
  return 0;
}

// A byte between the gate and the marks, locked through fd for the moment of the test:
// another description of the same file sees it, whatever name opened it.
uint16_t LocksMeet(int fd, bool fdWrites, int other, bool& meet) {
  struct flock probe = LockRange(fdWrites ? F_WRLCK : F_RDLCK, kSpellingProbe, 1);
  if (Robust([&] { return SystemCall.fcntl(fd, F_OFD_SETLK, &probe); }) != 0) {
    // Another open of the file testing at this moment: in use, and tried again.
    const uint16_t error = DosError(errno, Failing::kLock);
    return error == kLockViolation ? kAccessDenied : error;
  }
  struct flock test = LockRange(F_WRLCK, kSpellingProbe, 1);
  const int tested = Robust([&] { return SystemCall.fcntl(other, F_OFD_GETLK, &test); });
  const int error = errno;
  probe.l_type = F_UNLCK;
  SystemCall.fcntl(fd, F_OFD_SETLK, &probe);
  if (tested != 0) return DosError(error);
  meet = test.l_type != F_UNLCK;
  return 0;
}

}  // namespace sharedfile::host::posix
