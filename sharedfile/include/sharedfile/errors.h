// The DOS error codes the routines answer, and the hosts, with the words the utility says
// for each: one list, which sharedfile.h makes constants of and ReasonWords answers from.
#ifndef SHAREDFILE_ERRORS_H
#define SHAREDFILE_ERRORS_H

// One line a code: X(name, number, words). name is the constant (in namespace sharedfile),
// words what ReasonWords answers for it: every code here has words. A code DOS gives that
// is not listed (a critical error such as 21, the drive not ready) has none, and a caller
// says its number. From 80h on, the library's own, for what DOS has no code.
#define SHAREDFILE_ERRORS(X) SHAREDFILE_ROUTINE_ERRORS(X) SHAREDFILE_LINUX_HOST_ERRORS(X)

// What the routines and every host answer.
#define SHAREDFILE_ROUTINE_ERRORS(X)                                                          \
  X(kInvalidFunction, 1, "not supported") /* no file sharing, asked to lock */                \
  X(kFileNotFound, 2, "not found")                                                            \
  X(kPathNotFound, 3, "no such path") /* a folder on the way, or a bad drive */               \
  X(kTooManyOpenFiles, 4, "too many files open")                                              \
  X(kAccessDenied, 5, "access denied") /* LastError tells the true cause: 32, 33 or 5 */      \
  X(kInvalidHandle, 6, "not open")                                                            \
  X(kInvalidAccess, 12, "a bad mode") /* OpenFile's mode byte */                              \
  X(kCurrentDirectory, 16, "the current directory was removed")                               \
  X(kNoMoreFiles, 18, "no more files") /* a search that found nothing (more) */               \
  X(kWriteProtected, 19, "write-protected")                                                   \
  X(kGeneralFailure, 31, "a disk error")                                                      \
  X(kSharingViolation, 32, "in use by another program")    /* it has the file open */         \
  X(kLockViolation, 33, "locked by another program")       /* it holds a lock on the bytes */ \
  X(kSharingBufferExceeded, 36, "locks are not available") /* no room (Linux: ENOLCK) */      \
  X(kDiskFull, 39, "the disk is full, or the file is at a size limit")                        \
  X(kFileExists, 80, "exists") /* a create of a new file where one is */               \
  /* A call the routines refuse at once, before any DOS call: record 0, a transfer whose */   \
  /* bytes do not all lie below 2 GiB, an UpdateAt without a change, a null buffer, a */      \
  /* lock of no bytes, a FileSize of unit 0. */                                               \
  X(kInvalidParameter, 87, "invalid parameter")                                               \
  /* The Linux host opens no file of 4 GiB or more (past DOS's 32-bit positions); a */        \
  /* program gives it for a file that FileSize answers negative. */                           \
  X(kFileTooLarge, 0x83, "too large: 2 GiB or more")                                          \
  /* The operator's Abort of a critical error, which the DOS host turns into the failure */   \
  /* of that call (Fail), so that a program ends with its own stop line, not inside DOS. */   \
  X(kStoppedByOperator, 0x86, "stopped by the operator")                                      \
  /* DOS answered 5 and 59h told 5 where that may be another program's hold as well as */     \
  /* the caller's own doing (DOSBox Staging tells a sharing conflict so): the DOS host's */   \
  /* answer, waited on as a hold. */                                                          \
  X(kHeldOrDenied, 0x8D, "access denied")                                                     \
  /* From A0h on, the routines' own refusals, on every host. */                               \
  /* A name or pattern DOS would cut (a part past 8.3, a path past 64 characters), a name */  \
  /* with a zero inside it, a null one: refused before any DOS call, on every host. */        \
  X(kInvalidName, 0xA0, "not a DOS name")                                                     \
  /* An unlock that matches no lock of the handle (DOS says 33). */                           \
  X(kNotLocked, 0xA1, "not locked")                                                           \
  /* A lock or a locked write over bytes the same handle holds locked itself (DOS says 33; */ \
  /* the Linux host tells it, DOS cannot): no wait ends it. */                                \
  X(kOwnLock, 0xA2, "its own lock")

// What only the Linux host answers, for what no DOS disk holds: its words are the host's
// (the DOS program keeps none of them).
#define SHAREDFILE_LINUX_HOST_ERRORS(X)                                                      \
  X(kNameClash, 0x80, "two names differ only in letter case")                                \
  X(kLinkOutside, 0x81, "a link that leads out of the drive") /* a symbolic link */          \
  X(kPathTooLong, 0x82, "the path is too long")               /* longer than Linux takes */  \
  /* Linux's own permissions (an ACL, a file that may be written but not read), not */       \
  /* read-only. */                                                                           \
  X(kNoPermission, 0x84, "access denied")                                                    \
  X(kSecondName, 0x85, "it has a second name, a hard link")                                  \
  /* On a file system several machines share that keeps no machine's copy up to date */      \
  /* under locks (AFS, Coda): a locked read there could miss another machine's locked */     \
  /* write. */                                                                               \
  X(kCacheNotCoherent, 0x87, "cached apart on each machine, even under locks")               \
  /* A file of the program's own (OpenOwnFile) that is not: a symbolic link in its place, */ \
  /* another user's (# the user's number, as the caller gives it), or one that others may */  \
  /* write. */                                                                               \
  X(kSymbolicLink, 0x88, "a symbolic link")                                                  \
  X(kOtherOwner, 0x89,                                                                       \
    "user #'s: a run of that user, on this or another machine, may have been cut off; "      \
    "finish it as that user")                                                                \
  X(kWritableByOthers, 0x8A, "others may write it")                                          \
  /* On Linux a handle belongs to the thread that opened it, in the process that opened */   \
  /* it: another thread's use of it, or a forked child's, is refused. */                     \
  X(kHandleOfAnother, 0x8B, "a handle of another thread or process")                         \
  /* On a file system that looks names up in any letter case but makes a file of each */     \
  /* spelling (fusefat): locks taken through another spelling never meet the run's. */       \
  X(kSpellingsApart, 0x8C, "its name in other letter cases opens a file apart")

#endif
