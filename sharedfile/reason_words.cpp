// The reasons in words, by the DOS error that 59h tells: what the utility says, and what a
// program of the board can say the same way.
#include "host.h"
#include "sharedfile.h"

namespace {

struct Reason {
  uint8_t error;
  String words;
};

constexpr Reason kReasons[] = {
    {host::kAccessDenied, "access denied"},
    {host::kCurrentDirectory, "the current directory was removed"},
    {host::kWriteProtected, "write-protected"},
    {host::kGeneralFailure, "a disk error"},
    {host::kSharingViolation, "in use by another program"},
    {host::kLockViolation, "locked by another program"},
    {kSharingBufferExceeded, "locks are not available"},
    {host::kDiskFull, "the disk is full, or the file is at a size limit"},
    {kInvalidParameter, "not a record or position the file routines take"},
    {host::kNameClash, "two names differ only in letter case"},
    {host::kLinkOutside, "a link that leads out of the drive"},
    {host::kPathTooLong, "the path is too long"},
    {host::kFileTooLarge, "too large: 2 GiB or more"},
    {host::kNoPermission, "access denied"},
    {host::kSecondName, "it has a second name, a hard link"},
};

}  // namespace

String ReasonWords(uint16_t error) {
  for (const Reason& reason : kReasons)
    if (reason.error == error) return reason.words;
  return String();
}
