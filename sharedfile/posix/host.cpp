// The host services on Linux: DOS semantics on an ordinary Linux file tree.
//
// Only Linux code lives in sharedfile/posix/; the routines above host.h never know about it.
// The host is split by job: this file (the account below, the drive number, the console's
// character, the settings that change nothing here), paths.cpp (drive root, names),
// files.cpp (handles, transfers, time stamps), time_stamps.cpp (DOS's packed time and
// date), sharing.cpp (the sharing check of an open), file_systems.cpp (what a file system
// shared between machines asks), locks.cpp (region locks and what locked transfers need),
// search.cpp (find first and next), terminal.cpp (the console test and its width),
// clock.cpp (the BIOS clock, time slices and sleeps), break.cpp (the break and stop
// signals) and calls.cpp (the system-call table and the errno mapping); posix.h is what
// they share.
//
// How DOS maps onto Linux
//
// Drive. One drive, C:. Its root is the nearest directory, from the current directory
//   upward, that holds a directory named BBS in any letter case, else the current
//   directory; the DOS current directory is where the current directory lies below it.
//   The root is found again on every open, create and search, so a chdir takes effect.
// Names. '\' and '/' separate; a leading C: is the drive; another letter is no drive (3).
//   A component is cut to 8+3 as DOS cuts it, then found by its exact host name, else by
//   any host name that is the same DOS name in another letter case; two such and no exact
//   one are a clash that is refused (DOS could never hold both). A directory that may be
//   entered but not listed answers for its exact names only; where that is not enough, the
//   lookup fails (access denied), and the search for the drive root never climbs past it.
//   Host names that are no 8.3 names do not exist for DOS; a host name "." + an 8.3 name is
//   that name, hidden, where no plain host name gives the same DOS name. ".." at the root
//   stays at the root. A symbolic link is followed only where it leads inside the root; one
//   out of it is refused as such, a dangling one answers path not found, and neither is
//   ever opened or created through. A path longer than Linux takes is refused as such.
// Lengths. A file of 4 GiB or more, past DOS's 32-bit positions, is neither opened nor
//   measured.
// Errors. Where DOS answers 5 for several causes, 59h tells the one (32 a sharing
//   conflict, 33 another's lock, 5 a file that may not be written); a read-only file
//   system is write-protected (19).
// Attributes. Regular files are normal files (archive set); a file without any write
//   permission bit is read-only, and DOS refuses to open it for writing even to root.
//   Directories are directories. Devices, sockets and FIFOs are never found and never
//   opened. DOS's device names (CON, NUL, ...) are ordinary names here.
// Sharing. Each open holds its own open file description, opened for reading and writing
//   where the file permits (so that it can hold write locks), for reading only when the
//   file is read-only; the DOS access mode is kept here. What an open holds and denies is
//   marked by one-byte OFD read locks above 4 GiB, tested and set under a gate, each on a
//   description of its own, so the DOS sharing table binds opens of other programs, of
//   other machines that share the file, and other handles of this one alike (sharing.cpp).
// Other machines. Where several machines share the file (NFS, SMB, FUSE file systems such
//   as GlusterFS), flock may be a byte-range lock and each machine keeps its own cached
//   pages: the gate does without flock there, and a transfer under a lock drops or syncs
//   what the file system needs (file_systems.cpp). A local disk costs nothing more.
// Locks. A DOS region lock is an exclusive OFD lock on the same bytes: it meets the locks
//   of other handles of this process, of other programs' OFD locks and of classic fcntl
//   locks. Own overlaps and unlocks that match no region exactly are refused by a list
//   kept per handle. A read or write that touches bytes another holder has locked is
//   refused (5) after an F_OFD_GETLK test, skipped inside a region of the handle's own.
// Clock. The BIOS tick word counts ticks of 65536/1193182 s of CLOCK_MONOTONIC; releasing
//   the time slice yields the processor, and a wait sleeps until the tick it waits for, or
//   a few milliseconds between two tries of its call, so that a program waiting for a file
//   uses next to no processor and goes on soon after the holder lets go.
// Threads. Each thread has its own 59h, DTA, searches and 440Bh setting, as each DOS
//   program has. The handle table is every thread's: which handles are open, and whose, is
//   read and changed under a guard; a handle is the thread's that opened it, in the process
//   that opened it, and another thread's or a forked child's use of it is refused.
//
// Traps
//
// - Classic POSIX locks (F_SETLK) belong to the process and vanish at any close of the
//   file; DOS locks belong to one open. OFD locks are the DOS kind, but they are shared by
//   dup() and fork(): a child that inherits a descriptor holds its locks and sharing marks
//   until it closes it too, and its lock would be the parent's. The host never dups, and
//   refuses a child's use of an inherited handle but its close.
// - Another program's lock over the whole file (start 0, length 0) covers the sharing
//   marks too: while it is held, opens answer access denied, as for a locked file on DOS.
// - The file pointer is DOS's: Seek makes no system call (from the end, one fstat), and
//   transfers use pread/pwrite at it. A pointer below 0 is allowed; the next transfer fails.
// - Every DOS lock is exclusive, so a read or write is refused on any lock of another
//   holder, a native program's shared (read) lock included. A handle of a read-only file
//   cannot hold a write lock: its DOS locks are read locks, taken after a test that nobody
//   else holds a lock there.
// - The sharing marks need a descriptor open for reading: a file this user may not read is
//   not opened at all, whatever the access mode asked for (access denied).
// - A path is resolved component by component and then opened by walking from the drive
//   root with openat, every directory and the file with O_NOFOLLOW: a link swapped in for
//   any of them in between is refused, not followed out of the drive.
// - An open that meets another program's lease (a file server's oplock) would wait for the
//   lease's break, up to the kernel's lease-break-time (45 s), inside one try. Opens are
//   non-blocking, so the kernel answers EWOULDBLOCK at once instead: the file is in use (5,
//   59h telling 32), and the library's pauses wait it out.
// - Every system call goes through the table in calls.h; EINTR is retried there.
#include <unistd.h>

#include "calls.h"
#include "posix.h"

namespace sharedfile::host::posix {

namespace {

// DOS's defaults until the first 440Bh; each thread's own, as its opens set it.
thread_local SharingRetrySetting Retry = {3, 1};

}  // namespace

thread_local uint16_t LastError = 0;

SharingRetrySetting SharingRetry() {
  return Retry;
}

}  // namespace sharedfile::host::posix

namespace sharedfile::host {

using namespace posix;

// ---------------------------------------------------------------------------------------
// Console and drive
// ---------------------------------------------------------------------------------------

void DisplayChar(char c) {
  WriteAll(STDOUT_FILENO, &c, 1, -1);
}

uint8_t CurrentDrive() {
  return 2;  // C:
}

// ---------------------------------------------------------------------------------------
// Settings that change nothing here
// ---------------------------------------------------------------------------------------

// This host never changes the machine's date. It answers FFh, DOS's answer to a date it
// rejects, for every date, valid ones included: the library asks only to learn that no
// DESQview is present.
uint8_t SetDate(uint16_t, uint8_t, uint8_t) {
  return 0xFF;
}

// Sharing conflicts are answered at once here; the library does its own waiting. The
// setting is kept, as DOS keeps it, and changes nothing else.
Reply SetSharingRetry(uint16_t retries, uint16_t pause) {
  Retry = {retries, pause};
  return Done(0);
}

String OwnCodeWords(uint16_t error) {
  switch (error) {
#define SHAREDFILE_HOST_REASON(name, number, words) \
  case name:                                        \
    return words;
    SHAREDFILE_LINUX_HOST_ERRORS(SHAREDFILE_HOST_REASON)
#undef SHAREDFILE_HOST_REASON
    default:
      return String();
  }
}

uint16_t ExtendedError() {
  return LastError;
}

// Every 5 this host answers for another program's hold tells 32 or 33.
bool TellsHolds() {
  return true;
}

// No DESQview runs on Linux: the library never reaches it after the set-date probe.
void DesqviewCall() {}

}  // namespace sharedfile::host
