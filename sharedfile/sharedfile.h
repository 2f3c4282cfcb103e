// File routines for files that several programs use at once.
//
// Stand-alone calls on DOS file handles: open with sharing retries, sizes, positioned and
// record transfers under byte-range locks, string transfers, file time stamps and directory
// searches. Sharing conflicts are met by waiting and trying again (about a second between
// tries, the processor given to other tasks meanwhile), up to kRetryLimit pauses.
//
// Not reentrant: the name and pattern areas and the noted DTA address are single statics.
#ifndef SHAREDFILE_SHAREDFILE_H
#define SHAREDFILE_SHAREDFILE_H

#include <stdint.h>

#include "text.h"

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

// Truth values of the search routines.
constexpr int16_t kTrue = -1;
constexpr int16_t kFalse = 0;

// How many times a retried call pauses (about a second each) before the routine gives up:
// about two minutes, counted by the clock (so many pauses' worth of ticks since the first
// try, however seldom the program got the processor). OpenFile then answers -1 and the
// transfers the DOS error code.
constexpr uint16_t kRetryLimit = 120;

// The sharing retry count every OpenFile leaves set in DOS, and its pause value.
constexpr uint16_t kSharingRetries = 5000;
constexpr uint16_t kSharingPause = 5;

// Core file access.
uint16_t GetDrive();
int16_t FindName(String pattern, NameField& name);
FileHandle OpenFile(String name, uint8_t mode);
// As OpenFile, but a file that is not there is not created: -1, and LastError tells 2 (3
// for a folder on the way). For a program that found the file and must not make a new one
// where another program has removed it meanwhile.
FileHandle OpenExisting(String name, uint8_t mode);
int32_t FileSize(FileHandle handle, uint16_t unit);
uint16_t ReadAt(FileHandle handle, uint32_t position, uint16_t count, void* buffer);
uint16_t WriteAt(FileHandle handle, uint32_t position, uint16_t count, const void* buffer);
// 0, or the DOS error of a close that failed: on a network file system a write that never
// reached the disk may show only here.
uint16_t CloseFile(FileHandle handle);

// Puts the file's changes on the disk (DOS 3.3's commit, 68h; on Linux fdatasync), so that
// a power cut after it loses none of them. 0, or the DOS error: 1 on a DOS older than 3.3,
// which has no commit (closing the file then writes DOS's own buffers).
uint16_t CommitFile(FileHandle handle);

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
constexpr uint8_t kNoInherit = 0x80;

// The DOS error codes the routines answer.
constexpr uint16_t kInvalidFunction = 1;  // DOS without file sharing, asked for a lock
constexpr uint16_t kFileNotFound = 2;
constexpr uint16_t kPathNotFound = 3;
constexpr uint16_t kTooManyOpenFiles = 4;
constexpr uint16_t kAccessDenied = 5;
constexpr uint16_t kInvalidHandle = 6;
constexpr uint16_t kInvalidAccess = 12;      // a mode byte DOS does not know
constexpr uint16_t kCurrentDirectory = 16;  // the current directory was removed
constexpr uint16_t kNoMoreFiles = 18;
constexpr uint16_t kWriteProtected = 19;
constexpr uint16_t kGeneralFailure = 31;
constexpr uint16_t kSharingViolation = 32;
constexpr uint16_t kLockViolation = 33;
constexpr uint16_t kDiskFull = 39;
// A call the routines refuse at once, before any DOS call: record 0, a transfer whose bytes
// do not all lie below 2 GiB, an UpdateAt without a change. DOS's "invalid parameter".
constexpr uint16_t kInvalidParameter = 87;
// What only the Linux host answers, for what no DOS disk can hold.
constexpr uint16_t kNameClash = 0x80;     // two names that differ only in letter case
constexpr uint16_t kLinkOutside = 0x81;   // a symbolic link that leads out of the drive
constexpr uint16_t kPathTooLong = 0x82;   // longer than Linux takes
constexpr uint16_t kFileTooLarge = 0x83;  // 4 GiB or more

// What UpdateAt makes of the bytes it has read, in place.
using Change = void (*)(void* buffer);
// The same with the count and the caller's own data.
using ChangeWithContext = void (*)(void* buffer, uint16_t count, void* context);

// Reads count bytes at position into buffer, changes them and writes them back, all under
// one lock on exactly those bytes, so that no other program's update between the read and
// the write is lost: lock (waiting while another program holds any of them), read, change,
// write, unlock. Where DOS cannot lock at all (no file sharing) it goes ahead unlocked.
// Bytes written; or, when the read did not bring all count bytes, its count or DOS error
// and nothing is changed or written; or 33 when the lock is never had. change is called
// only after a whole read. A count of 0 does nothing.
uint16_t UpdateAt(FileHandle handle, uint32_t position, uint16_t count, void* buffer,
                  Change change);
uint16_t UpdateAt(FileHandle handle, uint32_t position, uint16_t count, void* buffer,
                  ChangeWithContext change, void* context);

// Record, string and time-stamp transfers.
uint16_t ReadRecord(FileHandle handle, uint16_t record, uint16_t length, void* buffer);
uint16_t WriteRecord(FileHandle handle, uint16_t record, uint16_t length, const void* buffer);
uint16_t ReadStringAt(FileHandle handle, uint32_t position, StringBuffer string);
uint16_t WriteStringAt(FileHandle handle, uint32_t position, String string);
uint16_t AppendString(FileHandle handle, String string);
uint16_t AppendString(FileHandle handle, String string, uint32_t& start);
void GetFileDateTime(FileHandle handle, uint16_t& time, uint16_t& date);
void SetFileDateTime(FileHandle handle, uint16_t time, uint16_t date);

// The true reason, as DOS's extended error (59h) tells it, of the last routine that failed:
// one that answered a DOS error code (OpenFile: -1; FileSize: -1) or gave up its retries.
// Taken at the failing call itself; no later call that succeeds changes it, nor an unlock
// that fails after it. 0 before any routine has failed. A transfer that brings fewer
// bytes than asked has not failed.
uint16_t LastError();

// Why the last search call found nothing: 18 (no more files), or 2 or 3 where the name or a
// directory of the pattern does not exist; any other DOS error code means the search itself
// failed (a disk error), and says nothing about whether the file is there. 0 after a match.
uint16_t SearchError();

// Directory listing.
int16_t FindEntry(String pattern, EntryInfo& info);
uint16_t FindInfo(String pattern, SearchInfo& info);

#endif
