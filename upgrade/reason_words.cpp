// Every reason the utility gives in words, by the DOS error that 59h tells.
#include "host.h"
#include "reasons.h"

namespace {

struct Reason {
  uint8_t error;
  String words;
};

// Access denied (5) is said so of a folder on the way; of the header file, see below.
constexpr Reason kReasons[] = {
    {host::kAccessDenied, "access denied"},
    {host::kCurrentDirectory, "the current directory was removed"},
    {host::kWriteProtected, "write-protected"},
    {host::kGeneralFailure, "a disk error"},
    {host::kSharingViolation, "in use by another program"},
    {host::kLockViolation, "locked by another program"},
    {host::kDiskFull, "the disk is full, or the file is at a size limit"},
    {host::kNameClash, "two names differ only in letter case"},
    {host::kLinkOutside, "a link that leads out of the drive"},
    {host::kPathTooLong, "the path is too long"},
    {host::kFileTooLarge, "too large: 2 GiB or more"},
    {host::kCacheNotCoherent, "its file system keeps no machine's copy up to date under locks"},
};

}  // namespace

String ReasonWords(uint16_t error, bool opening) {
  // DOS refuses to open a file for writing that may not be written: no write permission,
  // immutable, append-only.
  if (opening && error == host::kAccessDenied) return "read-only";
  for (const Reason& reason : kReasons)
    if (reason.error == error) return reason.words;
  return String();
}
