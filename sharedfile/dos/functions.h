// The INT 21h functions the DOS programs issue, each named once: for the DOS host, the
// start-up code's among them, and for the fixture that answers them in the tests and the
// tests that read its trace.
#ifndef SHAREDFILE_DOS_FUNCTIONS_H
#define SHAREDFILE_DOS_FUNCTIONS_H

#include <stdint.h>

// One line a function: X(name, AX, fails). AX as the call loads it: AH the function, AL its
// subfunction where it has one, 0 where AL carries the call's own argument (ORed in: the
// open's mode, the seek's method). fails: whether DOS can answer it with the carry set and
// an error code; a fixture rule for every call passes the others by.
#define SHAREDFILE_DOS_FUNCTIONS(X)                                                 \
  X(kDisplayChar, 0x0200, false)                                                    \
  X(kDisplayString, 0x0900, false) /* the start-up code's, before a 386 is known */ \
  X(kDiskReset, 0x0D00, false)                                                      \
  X(kCurrentDrive, 0x1900, false)                                                   \
  X(kSetVector, 0x2500, false) /* the start-up code's: AL the interrupt */          \
  X(kSetDate, 0x2B01, false)   /* AL 01h as the DESQview installation check asks */ \
  X(kGetTime, 0x2C00, false)                                                        \
  X(kGetDta, 0x2F00, false)                                                         \
  X(kDosVersion, 0x3000, false)                                                     \
  X(kGetVector, 0x3500, false)    /* the start-up code's: AL the interrupt */       \
  X(kFreeSpace, 0x3600, false)    /* AX FFFFh for no such drive */                  \
  X(kMakeDirectory, 0x3900, true) /* CONFORM.COM's, for its tree */                 \
  X(kCreate, 0x3C00, true)                                                          \
  X(kOpen, 0x3D00, true) /* AL the mode */                                          \
  X(kClose, 0x3E00, true)                                                           \
  X(kRead, 0x3F00, true)                                                            \
  X(kWrite, 0x4000, true)                                                           \
  X(kDelete, 0x4100, true)                                                          \
  X(kSeek, 0x4200, true) /* AL the method */                                        \
  X(kGetAttribute, 0x4300, true)                                                    \
  X(kDeviceInfo, 0x4400, true)                                                      \
  X(kSetSharingRetry, 0x440B, true)                                                 \
  X(kResizeMemory, 0x4A00, true) /* FIXTURE.COM's */                                \
  X(kExec, 0x4B00, true)         /* FIXTURE.COM's: AL 1 loads only */               \
  X(kEnd, 0x4C00, false)         /* AL the errorlevel */                            \
  X(kReturnCode, 0x4D00, false)  /* FIXTURE.COM's: how its child ended */           \
  X(kFindFirst, 0x4E00, true)                                                       \
  X(kFindNext, 0x4F00, true)                                                        \
  X(kGetFileTime, 0x5700, true)                                                     \
  X(kSetFileTime, 0x5701, true)                                                     \
  X(kExtendedError, 0x5900, false)                                                  \
  X(kCreateNew, 0x5B00, true)                                                       \
  X(kLockRegion, 0x5C00, true)                                                      \
  X(kUnlockRegion, 0x5C01, true)                                                    \
  X(kCommit, 0x6800, true)                                                          \
  X(kExtendedOpen, 0x6C00, true)

namespace sharedfile::dos {

#define SHAREDFILE_DOS_FUNCTION(name, ax, fails) constexpr uint16_t name = ax;
SHAREDFILE_DOS_FUNCTIONS(SHAREDFILE_DOS_FUNCTION)
#undef SHAREDFILE_DOS_FUNCTION

// The function of a call's AX, as AH holds it.
constexpr uint8_t Function(uint16_t ax) {
  return static_cast<uint8_t>(ax >> 8);
}

}  // namespace sharedfile::dos

#endif
