// The reasons in words, by the DOS error that 59h tells: what the utility says, and what a
// program of the board can say the same way.
#include <sharedfile/sharedfile.h>

#include "host.h"

namespace sharedfile {

namespace {

struct Reason {
  uint8_t error;
  const char* words;
};

constexpr Reason kReasons[] = {
    {kAccessDenied, "access denied"},
    {kCurrentDirectory, "the current directory was removed"},
    {kWriteProtected, "write-protected"},
    {kGeneralFailure, "a disk error"},
    {kSharingViolation, "in use by another program"},
    {kLockViolation, "locked by another program"},
    {kSharingBufferExceeded, "locks are not available"},
    {kDiskFull, "the disk is full, or the file is at a size limit"},
    {kInvalidParameter, "invalid parameter"},
    {kNameClash, "two names differ only in letter case"},
    {kLinkOutside, "a link that leads out of the drive"},
    {kPathTooLong, "the path is too long"},
    {kFileTooLarge, "too large: 2 GiB or more"},
    {kCacheNotCoherent, "cached apart on each machine, even under locks"},
    {kNoPermission, "access denied"},
    {kSecondName, "it has a second name, a hard link"},
    {kStoppedByOperator, "stopped by the operator"},
};

// The table above as the program keeps it: each row its error as one character, then its
// words and a zero, and a zero after the last row. Made when the program is compiled: a
// .COM program would pay some eight bytes a row for a table of strings.
constexpr unsigned PackedLength() {
  unsigned length = 1;
  for (const Reason& reason : kReasons)
    for (const char* c = reason.words; *c++ != 0;) ++length;
  return length + 2 * (sizeof kReasons / sizeof kReasons[0]);
}

struct PackedReasons {
  char text[PackedLength()];
};

constexpr PackedReasons Pack() {
  PackedReasons packed{};
  unsigned at = 0;
  for (const Reason& reason : kReasons) {
    packed.text[at++] = static_cast<char>(reason.error);
    for (const char* c = reason.words; *c != 0;) packed.text[at++] = *c++;
    packed.text[at++] = 0;
  }
  return packed;
}

constexpr PackedReasons kPacked = Pack();

}  // namespace

String ReasonWords(uint16_t error) {
  for (const char* row = kPacked.text; *row != 0;) {
    const uint8_t code = static_cast<uint8_t>(*row++);
    const char* words = row;
    while (*row++ != 0) {
    }
    if (code == error) return String(words, static_cast<uint16_t>(row - 1 - words));
  }
  return String();
}

}  // namespace sharedfile
