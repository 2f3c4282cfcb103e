// File routines for files that several programs use at once.
//
// Stand-alone calls on DOS file handles: open with sharing retries, sizes, positioned and
// record transfers under byte-range locks, string transfers, file time stamps and directory
// searches. Arguments go handle first, then position or record number, then count or
// length, then the buffer, string or result record.
//
// Answers. A transfer (ReadAt, WriteAt, UpdateAt, ReadRecord, WriteRecord, ReadStringAt,
//   WriteStringAt, AppendString) answers, as DOS does, one number: the bytes it moved, or
//   the DOS error code that stopped it. A count smaller than asked is a short transfer (the
//   end of the file, a full disk), not an error; only AnsweredError tells the two apart,
//   since 5 may be five bytes or "access denied". OpenFile and FileSize answer -1 for a
//   failure. Whatever failed, LastError tells why.
// Truth values. FindName and FindEntry answer kTrue (-1) or kFalse (0). FindInfo answers a
//   FileStamp, never a truth value: test it against 0.
// Waiting. A call that DOS refuses because another program holds the file (a sharing
//   conflict, 32) or the bytes (a lock, 33) is tried again after a pause of about a second,
//   the processor given to other tasks meanwhile, up to RetryLimit() pauses (kRetryLimit,
//   about two minutes, unless the program sets another with SetRetryLimit in wait.h; 0
//   tries once). On Linux it is also tried again every few milliseconds within each pause,
//   so that it goes ahead within milliseconds of the holder letting go; the pauses, their
//   notices and the bound stay as on DOS. A lock on a file system whose machines keep
//   copies of their own for a while (GlusterFS) is waited for by whole pauses still: a
//   locked read there shows another machine's locked write only some time after it. A caller's own mistake is answered at once: a write
//   through a handle opened for reading, a directory or a file that may not be written opened for
//   writing (on Linux always; on DOS where its extended error tells it from another's hold).
// Reach. Positions are 32-bit, but a transfer's bytes must all lie below 2 GiB (position +
//   count below 80000000h), so that no file grows to a length FileSize cannot tell and no
//   region is one DOS cannot lock: past that, for record 0, and for a null buffer with
//   bytes to move, the answer is kInvalidParameter (87) at once, before any DOS call.
// Names. Every name and pattern the routines take is a DOS path, never cut: at most 64
//   characters, an optional drive and colon (C:), parts separated by \ (or /), each part
//   "." or "..", or a DOS name of at most 8 characters, then optionally a dot and at most 3
//   more (wildcards count, in patterns). DOS itself would cut a longer part or path to fit,
//   into another file's name; here it is refused before any DOS call, on every host, as
//   are a name with a zero inside it and a null one: kInvalidName (A0h), which LastError
//   tells (SearchError for a search).
// DOS's meaning kept. Where a stored file or a caller relies on DOS's own answer, the
//   routines give it: a write of 0 bytes (WriteAt) sets the file's length; record offsets
//   are DOS's 16 by 16-bit product; a file the program creates on a DOS before 4.0 is
//   open in compatibility mode (OpenFile). Where DOS answers one code for several causes,
//   the answer is DOS's and LastError tells the cause (5: 32, 33 or 5); where the
//   library's routine is its own (LockBytes, UnlockBytes), it answers the cause.
//
// Which opens share a file (DOS with file sharing; the Linux host alike):
//   - compatibility mode (kShareCompatibility) opens share with each other only: any open
//     in a sharing mode (deny-all, deny-write, deny-read, deny-none) keeps them out, and
//     they keep every open in a sharing mode out;
//   - sharing-mode opens share when none denies what another holds or wants: a read/write
//     deny-none open (0xC2, 0x42) shares with every deny-none open of any access, and with
//     nothing else;
//   - the upgrade opens 0x82 (read/write, compatibility) and, where that meets a sharing
//     conflict, 0xC2 (read/write, deny-none) on each try: it runs beside programs that open
//     compatibility or deny-none, and waits for any that deny writing, reading or all.
//   A compatibility-mode reader of a read-only file counts as a deny-write reader.
//
// Threads (Linux). Several threads may call the routines at once, each with its own handles:
//   each thread has its own LastError, AnsweredError and SearchError, its own search, its
//   own retry limit and notice (SetRetryLimit, SetRetryNotice: a thread starts with
//   kRetryLimit and none). A handle belongs to the thread that opened it: a DOS handle
//   carries one file position and its own locks, which another thread's calls would move
//   and take under the owner's feet, so another thread's use of it, its close included, is
//   refused with kHandleOfAnother ("a handle of another thread or process"), at once. A
//   thread that needs the file opens its own handle. The standard handles (0, 1, 2) are
//   every thread's. On DOS a program has one thread.
// Forked children (Linux). A child shares the descriptions of every handle it inherits, and
//   with them the parent's locks and sharing marks (the lock of one is the lock of both):
//   its use of an inherited handle is refused with kHandleOfAnother. Its CloseFile of one
//   lets go of the child's copy alone (the parent's locks and opens stay); it opens its own.
//
// Not supported:
//   - signal handlers: no routine may be called from one;
//   - handles 0, 1 and 2: the standard input, output and error, never a shared file;
//   - inheritance on Linux: every handle is closed on exec, whatever kNoInherit says. A
//     program started there could not use it (the table of DOS handles does not survive
//     exec), and the descriptor would keep the parent's locks and sharing marks held for as
//     long as that program runs. On DOS the bit is honoured as DOS honours it.
//
// Every name here is in namespace sharedfile, as is everything else of the library.
//
// Not reentrant: in each thread, one call at a time (never from a RetryNotice).
#ifndef SHAREDFILE_SHAREDFILE_H
#define SHAREDFILE_SHAREDFILE_H

#include <stdint.h>

#include <sharedfile/errors.h>
#include <sharedfile/text.h>
#include <sharedfile/version.h>

namespace sharedfile {

// A DOS file handle; -1 is OpenFile's failure value, and to CloseFile 0 means no file.
using FileHandle = int16_t;

// A DOS file name as the searches return it: 12 characters, space-padded on the right,
// no terminator.
struct NameField {
  char chars[12];
};

// What FindEntry fills: the name and the 32-bit size, little-endian.
struct [[gnu::packed]] EntryInfo {
  NameField name;
  uint32_t size;
};
static_assert(sizeof(EntryInfo) == 16, "EntryInfo is a 16-byte record");

// What FindInfo fills: the name, the size and the packed DOS date.
struct [[gnu::packed]] SearchInfo {
  NameField name;
  uint32_t size;
  uint16_t date;
};
static_assert(sizeof(SearchInfo) == 18, "SearchInfo is an 18-byte record");

// Truth values, as FindName and FindEntry answer them.
enum Truth : int16_t { kFalse = 0, kTrue = -1 };

// FindInfo's answer: the match's stamp, (time + date + 1) modulo 65536 and never 0, or 0
// when there is no match. A number, not a truth value: a match is any stamp but 0, so a
// comparison with kTrue or kFalse is refused where it is written.
struct FileStamp {
  uint16_t value;
  constexpr operator uint16_t() const { return value; }
};
bool operator==(FileStamp, Truth) = delete;
bool operator!=(FileStamp, Truth) = delete;
bool operator==(Truth, FileStamp) = delete;
bool operator!=(Truth, FileStamp) = delete;

// How many times a retried call pauses (about a second each) before the routine gives up,
// unless the program sets another limit (SetRetryLimit, wait.h): about two minutes, counted
// by the clock (so many pauses' worth of ticks since the first try, however seldom the
// program got the processor).
constexpr uint16_t kRetryLimit = 120;

// The sharing retry count every OpenFile leaves set in DOS, and its pause value.
constexpr uint16_t kSharingRetries = 5000;
constexpr uint16_t kSharingPause = 5;

// OpenFile's mode byte, DOS's access and sharing byte: one access, one sharing mode, and
// kNoInherit, added together (0x82 = kReadWriteAccess | kShareCompatibility | kNoInherit).
constexpr uint8_t kReadAccess = 0x00;
constexpr uint8_t kWriteAccess = 0x01;
constexpr uint8_t kReadWriteAccess = 0x02;
constexpr uint8_t kShareCompatibility = 0x00;
constexpr uint8_t kShareDenyAll = 0x10;
constexpr uint8_t kShareDenyWrite = 0x20;
constexpr uint8_t kShareDenyRead = 0x30;
constexpr uint8_t kShareDenyNone = 0x40;
constexpr uint8_t kNoInherit = 0x80;  // a child started by the program does not inherit it

// The DOS error codes the routines answer, and the hosts: a constant for each line of the
// list in errors.h (kAccessDenied = 5, kSharingViolation = 32, kLockViolation = 33, ...),
// which gives each its number and ReasonWords its words.
#define SHAREDFILE_ERROR_CONSTANT(name, number, words) constexpr uint16_t name = number;
SHAREDFILE_ERRORS(SHAREDFILE_ERROR_CONSTANT)
#undef SHAREDFILE_ERROR_CONSTANT

// ---------------------------------------------------------------------------------------
// Answers and reasons
// ---------------------------------------------------------------------------------------

// Whether answer, just given by a transfer, is a DOS error code rather than a count: true
// only when the last transfer called failed and answered it. A count below the one asked
// for, with this false, is a short transfer.
bool AnsweredError(uint16_t answer);

// The true reason, as DOS's extended error (59h) tells it, of the last routine that failed:
// one that answered a DOS error code (OpenFile: -1; FileSize: -1) or gave up its retries.
// Taken at the failing call itself; no later call that succeeds changes it, nor an unlock
// that fails after it. 0 before any routine has failed. A transfer that brings fewer
// bytes than asked has not failed.
uint16_t LastError();

// The reason for DOS error error in words, as the utility says it: "in use by another
// program" for 32, "locked by another program" for 33, "access denied" for 5, ...; empty
// for a code that has none (say its number then).
String ReasonWords(uint16_t error);

// ---------------------------------------------------------------------------------------
// Core file access
// ---------------------------------------------------------------------------------------

// The current drive, DOS's 19h: 0 = A, 1 = B, 2 = C. On Linux always 2.
uint16_t GetDrive();

// Whether a normal file (read-only and archive files included; hidden and system files,
// directories and volume labels never) matches pattern, which may hold wildcards: kTrue,
// with the match's name in name, or kFalse, name untouched (SearchError says why). An empty
// pattern continues the last search begun by any search routine. A pattern DOS would cut
// finds nothing: kInvalidName, before any DOS call. No wait.
int16_t FindName(String pattern, NameField& name);

// Opens name (a DOS path) with mode, the access and sharing byte, and answers its handle.
// Every call first sets DOS's sharing retry count (kSharingRetries), which stays set. A
// file that is not there is created, empty, and open with mode in the same call (DOS 4.0's
// extended create; on Linux the sharing marks on the descriptor that made it), so that
// other programs may share it at once and none can replace it in between; a DOS before
// 4.0 keeps its own way: the new file is open for reading and writing in compatibility
// mode, whatever mode asked for. A file another program creates meanwhile is opened, never
// cut; look with FindName first where no file is to be made. -1 for an empty name (2), a
// name DOS would cut (kInvalidName), a missing folder (3), a mode DOS does not know (12),
// a directory or a file that may not be written opened for writing (5, at once), or a
// file another program keeps open in a mode that excludes this one (32), after
// RetryLimit() pauses.
FileHandle OpenFile(String name, uint8_t mode);

// As OpenFile(name, mode), but every try that meets a sharing conflict tries otherwise as
// well before it pauses: the upgrade's 0x82 with 0xC2 as otherwise opens beside programs
// that open compatibility or deny-none alike.
FileHandle OpenFile(String name, uint8_t mode, uint8_t otherwise);

// As OpenFile, but a file that is not there is not created: -1, and LastError tells 2 (3
// for a folder on the way). For a program that found the file and must not make a new one
// where another program has removed it meanwhile.
FileHandle OpenExisting(String name, uint8_t mode);
FileHandle OpenExisting(String name, uint8_t mode, uint8_t otherwise);

// A file of the program's own (a run's progress, a mark that it runs): created where it is
// not there (open for reading and writing, compatibility mode; created says so), else
// opened with mode. Each call is tried once and at once, DOS's own retries of a sharing
// conflict included (set to one for it, then back to kSharingRetries), so that a program
// that finds the file held by another is told at once: -1, LastError 32. A file removed
// between the create and the open is looked for again, three times in all. Where other
// users may write the folder (Linux), the file is the program's own or it is refused, never
// written: a symbolic link in its place is not followed (-1, LastError kSymbolicLink), a
// file made is its user's alone whatever the umask, and one there already must be a regular
// file of one name (kSecondName), the program's effective user's (kOtherOwner, and owner
// tells whose) and writable by no one else (kWritableByOthers).
FileHandle OpenOwnFile(String name, uint8_t mode, bool& created);
FileHandle OpenOwnFile(String name, uint8_t mode, bool& created, uint32_t& owner);

// Removes the file that name (a DOS path) names: 0, or the DOS error: 2 no such file, 3 no
// such folder, 5 a directory, a read-only file, or with file sharing a file that is open,
// kInvalidName for a name DOS would cut (before any DOS call). The removal is on the disk
// when it answers. On Linux a file that is open is removed, as Linux allows.
uint16_t DeleteFile(String name);

// The file's length in bytes divided by unit (truncated: the whole records of that size),
// leaving the file position at the end. -1 for a bad handle (6) or a unit of 0 (87). A file of
// 2 GiB or more answers a negative length. No wait.
int32_t FileSize(FileHandle handle, uint16_t unit);

// Reads count bytes at position into buffer. No lock is taken. The bytes read (fewer at the
// end of the file, 0 beyond it, the buffer past them untouched), or: 5 for a handle opened
// for writing only, at once; 5 while another program holds a lock on any of the bytes,
// after RetryLimit() pauses (LastError: 33); 6 for a bad handle; 87 past 2 GiB.
uint16_t ReadAt(FileHandle handle, uint32_t position, uint16_t count, void* buffer);

// Writes count bytes from buffer at position under a lock on exactly those bytes; a count of
// 0 cuts or lengthens the file to position instead (DOS's write of nothing, kept).
// The lock is taken and let go within the call. The bytes written (fewer on a full disk),
// or: 33 when another program holds a lock on any of them after RetryLimit() pauses
// (nothing is written); 33 at once where this handle holds any of them locked itself
// (LockBytes; write there with WriteHeldAt), LastError kOwnLock, on Linux, while DOS, which
// cannot tell, says 33 after the pauses; 5 for a handle opened for reading only, at once; 6 for a
// bad handle; 39 a full disk; 87 past 2 GiB or for a null buffer; any other failure of the lock
// (nothing is written then either). Where DOS cannot lock at all (no file sharing, 1) it
// writes unlocked. A count of 0 takes no lock, sets the file's length to position and
// answers 0.
uint16_t WriteAt(FileHandle handle, uint32_t position, uint16_t count, const void* buffer);

// As WriteAt, but without a lock, and tried once: for a file the program holds denied to
// every other open (kShareDenyAll), or bytes it holds locked through this handle
// (LockBytes), where no other program's lock or update can meet it.
uint16_t WriteHeldAt(FileHandle handle, uint32_t position, uint16_t count, const void* buffer);

// Locks length bytes at position for as long as the program keeps them, tried once: 0, or
// the DOS error: 33 where another handle or program holds any of them; kOwnLock where this
// handle does (on Linux; DOS says 33); 1 where DOS has no file sharing; 87 for no bytes or
// a region past 4 GiB, before any DOS call. UnlockBytes lets go of them, exactly as
// locked, before the close: 0, kNotLocked for a region this handle has not locked so (DOS
// says 33), 87 as LockBytes, or the DOS error, which LastError does not take (it keeps the
// failure before).
uint16_t LockBytes(FileHandle handle, uint32_t position, uint32_t length);
// As LockBytes, but while another program holds any of the bytes it waits as every locked
// write does, up to RetryLimit() pauses (on Linux it goes ahead within milliseconds of the
// release): 0, or 33 when they are still held then, or another DOS error at once.
uint16_t LockBytesWaiting(FileHandle handle, uint32_t position, uint32_t length);
uint16_t UnlockBytes(FileHandle handle, uint32_t position, uint32_t length);

// 0, or the DOS error of a close that failed: on a network file system a write that never
// reached the disk may show only here. Handle 0 is never closed: it means that no file is
// open, and two bells (07h) on standard output tell the operator a caller got it wrong.
uint16_t CloseFile(FileHandle handle);

// Puts the file's changes on the disk (DOS 3.3's commit, 68h; on Linux fdatasync), so that
// a power cut after it loses none of them. 0, or the DOS error: 1 on a DOS older than 3.3,
// which has no commit (closing the file then writes DOS's own buffers).
uint16_t CommitFile(FileHandle handle);

// What UpdateAt makes of the bytes it has read, in place.
using Change = void (*)(void* buffer);
// The same, told the count and given the caller's own data (context, passed as it is).
using ChangeWithContext = void (*)(void* buffer, uint16_t count, void* context);
// The same, but it may decline, once it has seen the bytes: false, and nothing is written.
using Decision = bool (*)(void* buffer, uint16_t count, void* context);

// Reads count bytes at position into buffer, changes them and writes them back, all under
// one lock on exactly those bytes, so that no other program's update between the read and
// the write is lost: lock (waiting while another program holds any of them), read, change,
// write, unlock. Where DOS cannot lock at all (no file sharing) it goes ahead unlocked.
// Bytes written; or, when the read did not bring all count bytes, its count or DOS error
// and nothing is changed or written; or 33 when the lock is never had (at once over the
// handle's own lock, as WriteAt),
// or another lock error. change is called only after a whole read; a Decision that
// declines leaves the bytes as they were: 0. A count of 0 does nothing and answers 0; a
// null change is refused at once (87), as are bytes past 2 GiB and a null buffer.
uint16_t UpdateAt(FileHandle handle, uint32_t position, uint16_t count, void* buffer,
                  Change change);
uint16_t UpdateAt(FileHandle handle, uint32_t position, uint16_t count, void* buffer,
                  ChangeWithContext change, void* context);
uint16_t UpdateAt(FileHandle handle, uint32_t position, uint16_t count, void* buffer,
                  Decision change, void* context);

// ---------------------------------------------------------------------------------------
// Records, strings and time stamps
// ---------------------------------------------------------------------------------------

// A record number is 16 bits. One of a wider type (an int, a long, a 32-bit count) would be
// cut to another record's number, so a call with it is refused where it is written (a
// deleted function): give a uint16_t, and a constant as uint16_t{3}, which refuses one that
// does not fit as well.
template <bool>
struct RecordNumberTooWide {};
template <>
struct RecordNumberTooWide<true> {
  using type = void;
};
template <class Number>
using IfWiderThan16Bits = typename RecordNumberTooWide<(sizeof(Number) > 2)>::type;

// Record number record (counted from 1) of length bytes, at (record - 1) * length: as
// ReadAt. Record 0, and a record whose bytes reach 2 GiB, answer 87 at once.
uint16_t ReadRecord(FileHandle handle, uint16_t record, uint16_t length, void* buffer);
template <class Wide, class = IfWiderThan16Bits<Wide>>
uint16_t ReadRecord(FileHandle handle, Wide record, uint16_t length, void* buffer) = delete;

// As WriteAt, at record number record (from 1). A length of 0 writes nothing and answers 0,
// whatever the record (never DOS's write of nothing). Otherwise record 0, and a record past
// 2 GiB, answer 87 at once.
uint16_t WriteRecord(FileHandle handle, uint16_t record, uint16_t length, const void* buffer);
template <class Wide, class = IfWiderThan16Bits<Wide>>
uint16_t WriteRecord(FileHandle handle, Wide record, uint16_t length, const void* buffer) = delete;

// Fills string's characters from position, as ReadAt; its length never changes, so size it
// first. An empty string reads nothing and answers 0.
uint16_t ReadStringAt(FileHandle handle, uint32_t position, StringBuffer string);

// Writes string's characters at position, as WriteAt; an empty string writes nothing and
// answers 0 (never DOS's write of nothing).
uint16_t WriteStringAt(FileHandle handle, uint32_t position, String string);

// Writes string's characters at the end of the file, under a lock of the region past the
// end (to 2 GiB): the end is measured again once the lock is had and, where another program
// moved it meanwhile, the append goes again from the new end, so programs that append at
// once never write over each other. The write itself is never repeated. The bytes written,
// and in start (where given) where they begin, for a record to point at; or 33 when the end
// stays locked after RetryLimit() pauses, or still moves at the last of kRetryLimit + 1
// measures (another program appending without a lock), 5 for a handle opened for reading
// only (at once), 87 where the file would reach 2 GiB, and start is left as it was. Where
// DOS cannot lock (no file sharing) it appends unlocked, as WriteAt writes. An empty string
// writes nothing, answers 0 and gives the end in start.
uint16_t AppendString(FileHandle handle, String string);
uint16_t AppendString(FileHandle handle, String string, uint32_t& start);

// The file's packed DOS time and date (5700h): time is hours << 11 | minutes << 5 |
// seconds / 2, date is (year - 1980) << 9 | month << 5 | day. Both 0 when DOS refuses (a bad
// handle).
void GetFileDateTime(FileHandle handle, uint16_t& time, uint16_t& date);

// Sets them (5701h): 0, or the DOS error (6 for a bad handle), which LastError takes too.
// On DOS a write after it makes the close stamp the time again; DOSBox answers 0 and sets
// nothing.
uint16_t SetFileDateTime(FileHandle handle, uint16_t time, uint16_t date);

// ---------------------------------------------------------------------------------------
// Directory listing
// ---------------------------------------------------------------------------------------

// Why the last search call found nothing: 18 (no more files), or 2 or 3 where the name or a
// directory of the pattern does not exist, kInvalidName for a pattern DOS would cut; any
// other DOS error code means the search itself failed (a disk error), and says nothing
// about whether the file is there. 0 after a match, never after a search that found
// nothing.
uint16_t SearchError();

// As FindName, but directories match too (the dot entries of a subdirectory among them):
// kTrue with the match's name and size (0 for a directory) in info, or kFalse.
int16_t FindEntry(String pattern, EntryInfo& info);

// As FindName (normal files only), filling name, size and date into info: the match's
// FileStamp, never 0, or 0 when there is none. The stamp changes when the file's time or
// date does: it is how a program sees that a file changed.
FileStamp FindInfo(String pattern, SearchInfo& info);

// ---------------------------------------------------------------------------------------
// The file behind a handle
// ---------------------------------------------------------------------------------------

// The identity of the file that handle holds, to tell it from another file put in its place
// under the same name (a copy put back, another file renamed over it): on Linux its inode
// number, the same from every machine that mounts the file system and across mounts (the
// device number is not). DOS keeps nothing of the kind: zeros there, and for a bad handle.
struct FileIdentity {
  uint32_t words[4];
};
void IdentifyFile(FileHandle handle, FileIdentity& identity);

// Whether name (a DOS path) still names the file that handle holds: false when another
// program has since renamed another file over it or removed it, or for a name DOS would cut. DOS
// with file sharing refuses both while the file is open; the Linux host tells here. True where the
// answer cannot be had.
bool StillNamed(FileHandle handle, String name);

// Whether handle (a standard one included) holds the file that name names: where a
// program's own output has been sent to a file it is about to change. False where it cannot
// be told, as on DOS.
bool HoldsFile(FileHandle handle, String name);

// How many names the file that handle holds has: 1 on DOS, where a file has only its own;
// more on Linux for a file with hard links.
uint16_t LinkCount(FileHandle handle);

}  // namespace sharedfile

#endif
