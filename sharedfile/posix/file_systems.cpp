// What the file system that holds a file asks of the host, where other machines share it.
//
// On a disk of this machine the kernel's page cache is the file, and flock is a lock of its
// own kind that never meets a byte-range lock. A file system that several machines mount
// differs in both, each in its own way:
//
// - NFS, SMB and 9p turn flock into a byte-range lock on the whole file (held by the same
//   owner as the description's fcntl locks), and the FUSE client does the same where the
//   file system takes locks itself (GlusterFS does). So flock would meet every record lock
//   of every machine, and its unlock would drop the description's own byte-range locks.
// - Each machine keeps its own cached copy of the file's pages. The NFS client drops its
//   copy when a lock is taken and writes back before the unlock; the SMB client reads from
//   its cache only under an oplock or lease, which another client's write breaks. A FUSE
//   mount's pages stay as they were read, and GlusterFS holds writes back behind the
//   unlock, until a sync (measured on GlusterFS 10: peers' updates lost on the default
//   mount without both): a locked read drops the pages it lies on first, a locked write is
//   synced before the unlock.
// - AFS and Coda keep byte-range locks on the machine that takes them, and their caches
//   are brought up to date only at an open or close: nothing under a lock can make another
//   machine's update seen.
#include <sys/statfs.h>

#include "calls.h"
#include "posix.h"

namespace sharedfile::host::posix {

namespace {

// Values of statfs's f_type, as <linux/magic.h> gives them.
constexpr long kNfs = 0x6969;
constexpr long kFuse = 0x65735546;  // fuse and fuseblk alike
constexpr long kCifs = 0xFF534D42;
constexpr long kSmb2 = 0xFE534D42;
constexpr long kSmb = 0x517B;
constexpr long kNinePee = 0x01021997;
constexpr long kAfs = 0x5346414F;
constexpr long kCoda = 0x73757245;

struct Known {
  long type;
  FileSystem fileSystem;
};

constexpr Known kShared[] = {
    {kNfs, {true, Coherence::kKept}},
    {kCifs, {true, Coherence::kKept}},
    {kSmb2, {true, Coherence::kKept}},
    {kFuse, {true, Coherence::kDropAndSync}},
    {kNinePee, {true, Coherence::kDropAndSync}},
    {kSmb, {true, Coherence::kNone}},
    {kAfs, {true, Coherence::kNone}},
    {kCoda, {true, Coherence::kNone}},
};

}  // namespace

uint16_t FileSystemOf(int fd, FileSystem& fileSystem) {
  struct statfs status;
  if (Robust([&] { return SystemCall.fstatfs(fd, &status); }) != 0) return DosError(errno);
  fileSystem = FileSystem();
  for (const Known& known : kShared)
    if (static_cast<long>(static_cast<unsigned int>(status.f_type)) == known.type)
      fileSystem = known.fileSystem;
  return 0;
}

}  // namespace sharedfile::host::posix
