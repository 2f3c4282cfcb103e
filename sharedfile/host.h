// The host services the shared-file routines stand on: one function per DOS, BIOS or
// multitasker service, with DOS meaning.
//
// Exactly one host is linked into a program: dos/ issues the real interrupts, posix/ gives
// the same answers on an ordinary Linux file tree, and the tests may link a scripted host.
// Nothing above this seam includes a system header or knows which host it runs on.
//
// Every INT 21h service answers as DOS does: the carry flag clear and a value, or the carry
// set and a DOS error code. Error codes the routines act on: 1 invalid function (no file
// sharing to lock with), 2 file not found (an open that may create), 5 access denied (32 or
// 33 as its reason: another program's hold, waited on), 33 lock violation (waited on), 80
// file exists (a create that lost to another program's). Others, 3 path not found and 6
// invalid handle among them, are passed back as they come. As on DOS,
// a call may answer 5 for several causes; the reply's reason is the true one, as 59h tells
// it, taken by the host at the very call that failed.
#ifndef SHAREDFILE_HOST_H
#define SHAREDFILE_HOST_H

#include <stdint.h>

#include <sharedfile/console.h>
#include <sharedfile/sharedfile.h>

namespace sharedfile::host {

// A DOS file handle as the routines hold it, and the standard handles every DOS program
// starts with: the library's, one type above and below the seam.
using Handle = FileHandle;
using sharedfile::kStandardError;
using sharedfile::kStandardInput;
using sharedfile::kStandardOutput;

struct Reply {
  bool failed = false;  // the carry flag
  uint32_t value = 0;   // AX (DX:AX for a seek), or the DOS error code when failed
  // When failed: the true cause, as 59h tells it right after the call (32 where a sharing
  // conflict was answered as 5, 33 where another program's lock was). The host asks at the
  // failing call itself, before anything else can replace DOS's answer.
  uint16_t reason = 0;
};

// The DOS error codes, this host's own refusals among them, are the library's list in
// <sharedfile/errors.h>, which sharedfile.h makes constants of: one list for the routines,
// the hosts and the words.

// Search attribute bits (find first) and the directory bit in a match.
constexpr uint8_t kAttrReadOnly = 0x01;
constexpr uint8_t kAttrHidden = 0x02;
constexpr uint8_t kAttrSystem = 0x04;
constexpr uint8_t kAttrDirectory = 0x10;
constexpr uint8_t kAttrArchive = 0x20;

// The disk transfer area as DOS lays it out. Bytes 00h-14h belong to the search between
// find first and find next; the library reads only the match fields.
struct DiskTransferArea {
  uint8_t search[0x15];  // 00h: DOS's own search state
  uint8_t attribute;     // 15h
  uint16_t time;         // 16h: packed time of the match
  uint16_t date;         // 18h: packed date
  uint16_t sizeLow;      // 1Ah: 32-bit size, low word first
  uint16_t sizeHigh;     // 1Ch
  char name[13];         // 1Eh: zero-terminated NAME.EXT
};
static_assert(sizeof(DiskTransferArea) == 0x2C, "DTA layout is DOS's (43 bytes, padded to 44)");

// 02h display character: writes one character to standard output.
void DisplayChar(char c);

// 19h current drive: 0 = A, 1 = B, 2 = C, ...
uint8_t CurrentDrive();

// 2B01h set date, used only as the DESQview installation check: AL back. DOS answers FFh
// for a date it rejects. No host changes the machine's date for this library.
uint8_t SetDate(uint16_t year, uint8_t month, uint8_t day);

// 2Fh get DTA: the current disk transfer area.
DiskTransferArea* GetDta();

// 3Ch create: name is zero-terminated; a new handle open for reading and writing, or an
// error (3 path not found, 4 too many open files, 5 access denied).
Reply Create(const char* name, uint16_t attribute);

// 5Bh create new: as 3Ch, but only a file that is not there; error 80 (file exists) where
// one is, which is left as it was. DOS 3.0 and later. Also 3 path not found, 4 too many
// open files, 5 access denied.
Reply CreateNew(const char* name, uint16_t attribute);

// A file of the program's own, in a folder other users may write (a board's): as CreateNew
// and Open, but never through a symbolic link in the name's place (kSymbolicLink), a file
// made is its user's alone whatever the umask, and one opened is closed again and refused
// unless it is a regular file of one name (kSecondName), the program's effective user's
// (kOtherOwner, owner then that user's number) and writable by no one else
// (kWritableByOthers). DOS has no owners: CreateNew and Open there.
Reply CreateOwn(const char* name);
Reply OpenOwn(const char* name, uint8_t mode, uint32_t& owner);

// 6Ch extended open/create with action 10h (create a file that is not there, fail where one
// is): the new file made and opened with mode, the access and sharing byte, in one call, so
// that no other program can open or replace it between a create and an open in that mode.
// Error 80 where a file is there (left as it was), 1 on a DOS before 4.0, which has no 6Ch,
// 12 for a mode byte DOS does not know; otherwise as 5Bh.
Reply ExtendedCreate(const char* name, uint16_t attribute, uint8_t mode);

// 3Dh open: name is zero-terminated; mode is the access and sharing byte. A handle, or
// error 2 (no such file), 3 (no such directory, another drive), 4 (too many open files),
// 5 (access denied: 59h tells 32 for a sharing conflict from 5 for a file that may not be
// written), 12 (a mode byte DOS does not know), 19 (write-protected), ...
Reply Open(const char* name, uint8_t mode);

// 3Eh close: error 6 for a bad handle. A write that never reached the disk may show only
// here (a network file system's EIO, 31): a failed close is a failed write.
Reply Close(Handle handle);

// 3Fh read: bytes read (fewer at the end of the file, 0 beyond it), or error 5 when another
// program has locked any of the bytes (nothing is read then; 59h tells 33), 6 on a bad
// handle. A failed read leaves the file position where it was.
Reply Read(Handle handle, uint16_t count, void* buffer);

// 40h write: bytes written, or error 5 when another program has locked any of the bytes
// (nothing is written then). A count of 0 sets the file's length to the current position.
Reply Write(Handle handle, uint16_t count, const void* buffer);

// 42h move file position. method 0 from the start, 1 from the current position, 2 from
// the end. The new 32-bit position.
constexpr uint8_t kSeekFromStart = 0;
constexpr uint8_t kSeekFromCurrent = 1;
constexpr uint8_t kSeekFromEnd = 2;
Reply Seek(Handle handle, uint8_t method, int32_t offset);

// 440Bh set sharing retry count: DOS retries a sharing conflict this many times, pausing
// between tries, before it reports it.
Reply SetSharingRetry(uint16_t retries, uint16_t pause);

// 4400h get device information: true when handle is the console, a character device
// (bit 80h of DX) that is the standard input or output device (bit 01h or 02h), false for a
// file, another device or a bad handle. The operator's status line is shown only there.
bool IsTerminal(Handle handle);

// The console's width in characters, for a line that must not wrap: on DOS the screen's
// columns (BIOS data area 0040h:004Ah), on Linux the width of the terminal on handle. 0
// where it is not known.
uint16_t ConsoleColumns(Handle handle);

// 4Eh find first: pattern is zero-terminated; attributes is the search mask. The first
// match in the current DTA, or an error (2 for an empty pattern, 3 for a missing directory
// or another drive, 18 no match).
Reply FindFirst(const char* pattern, uint16_t attributes);

// 4Fh find next: the next match of the search held in the current DTA, or error 18.
Reply FindNext();

// 59h get extended error: the true DOS error code of the last call that failed (32 where a
// sharing conflict was answered as 5, 33 where another program's lock was). Good only
// right after that call: a later failure replaces it. Every failed Reply already holds it.
uint16_t ExtendedError();

// Whether this host's 59h tells another program's hold apart from a plain access denied:
// true where a 5 that 59h tells as 5 is always the caller's own (a read-only handle
// written, a directory opened, a file that may not be written), which no wait mends; false
// where 59h may tell 5 for a sharing conflict too, so that every 5 must be waited on. The
// DOS host, whose DOS may be such a one (DOSBox Staging), tells the cases apart itself where
// it can and answers kHeldOrDenied where it cannot. No DOS service: a fact of the host.
bool TellsHolds();

// 5700h get file time stamp.
Reply GetFileTime(Handle handle, uint16_t& time, uint16_t& date);

// 5701h set file time stamp.
Reply SetFileTime(Handle handle, uint16_t time, uint16_t date);

// 5Ch lock (subfunction 0) and unlock (subfunction 1) a byte region. Error 33 while
// another lock holds any of its bytes (own locks included), or when an unlock does not
// match a lock of this handle exactly; error 1 where file sharing is not installed.
Reply LockRegion(Handle handle, uint32_t offset, uint32_t length);
Reply UnlockRegion(Handle handle, uint32_t offset, uint32_t length);

// 68h commit file: puts the file's data held in DOS's buffers on the disk (on Linux
// fdatasync), so that a power cut after it loses none of it. DOS 3.3 and later; an older
// DOS answers 1 (no such function). A failure is a DOS error code: 6 bad handle, 31 a disk
// error (EIO), 39 disk full (ENOSPC, EDQUOT), ...
Reply Commit(Handle handle);

// 41h delete file: name is zero-terminated. Error 2 (no such file), 3 (no such directory),
// 5 (a directory, a read-only file, or with file sharing a file another program has open).
// The removal is on the disk when it answers: DOS is asked to write its buffers out (0Dh
// disk reset) after it, Linux to sync the directory. Linux removes a file that is open, as
// it allows.
Reply Delete(const char* name);

// The identity of the file that handle holds (the library's FileIdentity), to tell it from
// another file put in its place under the same name (a copy put back, another file renamed
// over it): on Linux its inode number, in words 2 and 3, the same from every machine that
// mounts the file system and across mounts (the device number is not). DOS keeps nothing
// of the kind: zeros there, and for a bad handle.
using sharedfile::FileIdentity;
void Identify(Handle handle, FileIdentity& identity);

// Whether name (zero-terminated) still names the file that handle holds: false when
// another program has since renamed another file over it or removed it. DOS with file
// sharing refuses both while the file is open; a host that cannot refuse them tells here.
// True where the answer cannot be had.
bool StillNamed(Handle handle, const char* name);

// Whether handle (a standard one included) holds the file that name (zero-terminated)
// names: where a program's own output has been sent to a file it is about to change. False
// where it cannot be told, as on DOS.
bool HoldsFile(Handle handle, const char* name);

// How many names the file that handle holds has: 1 on DOS, where a file has only its own.
// A host whose files may have more (hard links) tells them here.
uint16_t LinkCount(Handle handle);

// Whether Ctrl-C or Ctrl-Break has been pressed since the last call, which DOS echoes on the
// console as ^C and a line end; with lineOpen, the rows of the open line and of the echo
// cleared, the cursor at the start of the first (BIOS INT 10h). False on Linux.
bool BreakEchoed(bool lineOpen);

// The words for a code of this host's own, one only it answers (the Linux host's refusals,
// for what no DOS disk holds), empty for any other: the library's ReasonWords gives its own
// codes' words and asks here for the rest. No DOS service: what the DOS program need not
// carry.
String OwnCodeWords(uint16_t error);

// 2Ch get time: the time of day by the machine's clock, in units of 2 seconds from midnight
// (0 to 43199), for what runs on other machines or hosts compare: a DOS emulator takes its
// clock from the host's local time, as Linux's is here.
uint16_t TimeOfDay();

// BIOS data area 0040h:006Ch: the low word of the tick count, about 18.2 ticks a second,
// carried on across midnight (where the BIOS starts the day's count again), so that now
// minus start, in 16 bits, is the ticks elapsed.
uint16_t ClockTicks();

// DESQview interface, INT 15h: the time slice given up, in one piece: 101Ah switch to
// DESQview's stack, 1000h give up the time slice, 1025h switch back. No return from a
// function may come between the two switches, so the three are one call of the seam.
constexpr uint16_t kDesqviewSwitchToStack = 0x101A;
constexpr uint16_t kDesqviewPause = 0x1000;
constexpr uint16_t kDesqviewSwitchBack = 0x1025;
void DesqviewCall();

// Multiplex interrupt 2Fh function 1680h: give up the current virtual machine's time slice.
// It returns as soon as the multitasker lets the program run again (on Linux: sched_yield).
void ReleaseVmTimeSlice();

// Sleeps until ticks more ticks of the BIOS clock have begun (0: returns at once). A host
// that cannot sleep (DOS: the program polls the clock, giving its slices away) returns at
// once. Woken early by a signal, it returns: the caller polls the clock again. No DOS
// service.
void SleepTicks(uint16_t ticks);

// Sleeps a few milliseconds, never past the start of the ticks-th tick from now, so that a
// wait may try its call again soon after another program lets go: true. step counts the
// brief sleeps of this pause so far: the first are the shortest (about a millisecond), later
// ones longer (some 16 ms), so that a hold that lasts costs few tries. False where the host
// cannot sleep that briefly (DOS, where a wait polls the clock and tries its call again
// only after each whole pause): nothing is done then. Woken early by a signal, it returns
// true. No DOS service.
bool SleepBriefly(uint16_t ticks, uint16_t step);

// Whether a wait for another program's lock on bytes of handle's file may end within
// milliseconds of the release (above): false where a locked read may not show another
// machine's locked write until a while after it (GlusterFS's client keeps a copy of its
// own for up to a second, past a page drop and a direct read alike), so that the wait keeps
// to whole pauses, which outlast that. No DOS service: a fact of the host and the file.
bool WaitsBriefly(Handle handle);

// Keeps Ctrl-C and Ctrl-Break (on Linux: SIGINT, SIGQUIT, and the loss of the terminal,
// SIGHUP and SIGPIPE) from ending the program half-way. On Linux a file-size limit
// (SIGXFSZ) then fails the write that meets it instead, and a request to stop (SIGTERM, and
// every other signal that would end the program and may be caught: SIGXCPU, SIGUSR1,
// SIGALRM, SIGPWR, ...) is kept for StopRequested. Called once, first thing.
void HoldBreak();

// Whether the program has been asked to stop since HoldBreak: a flag, no system call, so a
// program may ask between any two records. Never on DOS, where nothing asks.
bool StopRequested();

}  // namespace sharedfile::host

#endif
