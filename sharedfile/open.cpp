// Opening, measuring and closing shared files.
#include <sharedfile/sharedfile.h>

#include "failure.h"
#include "host.h"
#include "names.h"
#include "per_thread.h"
#include "retry.h"

namespace sharedfile {

namespace {

// The name being opened, zero-terminated for DOS.
SHAREDFILE_PER_THREAD NameArea OpenName;

constexpr uint16_t kNormalFile = 0;
constexpr char kBell = 7;

// The handle, or -1 with the reason noted.
FileHandle Opened(const host::Reply& reply) {
  if (!reply.failed) return static_cast<FileHandle>(reply.value);
  NoteFailure(ReasonOf(reply));
  return -1;
}

// One try of the open from OpenName: with mode, and where that meets a sharing conflict (on
// a DOS whose 59h cannot tell, any access denied), with otherwise as well.
host::Reply OpenEither(uint8_t mode, uint8_t otherwise) {
  const host::Reply reply = host::Open(OpenName, mode);
  const uint16_t reason = ReasonOf(reply);
  const bool sharing = reason == kSharingViolation || reason == kHeldOrDenied ||
                       (reason == kAccessDenied && !host::TellsHolds());
  if (otherwise == mode || !reply.failed || !sharing) return reply;
  return host::Open(OpenName, otherwise);
}

// A name DOS would cut into another file's name, refused before any DOS call.
constexpr host::Reply kNotADosName{true, kInvalidName, kInvalidName};

// The open with its retries, the name into OpenName first.
host::Reply OpenWaiting(String name, uint8_t mode, uint8_t otherwise) {
  if (!FillNameArea(OpenName, name)) return kNotADosName;
  // Every open leaves DOS retrying sharing conflicts itself before it reports them.
  host::SetSharingRetry(kSharingRetries, kSharingPause);
  if (name.empty()) return host::Reply{true, kFileNotFound, kFileNotFound};
  return Retrying(kAccessDenied, [&] { return OpenEither(mode, otherwise); });
}

FileHandle OpenOrCreate(String name, uint8_t mode, uint8_t otherwise) {
  host::Reply reply = OpenWaiting(name, mode, otherwise);
  if (!reply.failed || reply.value != kFileNotFound || name.empty()) return Opened(reply);
  auto open = [&] { return OpenEither(mode, otherwise); };

  // A missing file is created, in the same call open with mode, so that other programs may
  // share it at once; a DOS without that call (before 4.0) makes it open for reading and
  // writing in compatibility mode. Only a file that is not there: one that another program
  // has put there since the open (a file replaced the DOS way, new name over old) is opened
  // after all, never cut. A create that meets another program's open of the new file at
  // its sharing check waits like any open; tried again, it finds the file there and opens it.
  reply = Retrying(kAccessDenied, [&] {
    const host::Reply made = host::ExtendedCreate(OpenName, kNormalFile, mode);
    if (!made.failed || made.value != kInvalidFunction) return made;
    return host::CreateNew(OpenName, kNormalFile);
  });
  if (reply.failed && reply.value == kFileExists) reply = Retrying(kAccessDenied, open);
  return Opened(reply);
}

}  // namespace

FileHandle OpenExisting(String name, uint8_t mode) {
  return Opened(OpenWaiting(name, mode, mode));
}

FileHandle OpenExisting(String name, uint8_t mode, uint8_t otherwise) {
  return Opened(OpenWaiting(name, mode, otherwise));
}

FileHandle OpenFile(String name, uint8_t mode) {
  return OpenOrCreate(name, mode, mode);
}

FileHandle OpenFile(String name, uint8_t mode, uint8_t otherwise) {
  return OpenOrCreate(name, mode, otherwise);
}

FileHandle OpenOwnFile(String name, uint8_t mode, bool& created) {
  uint32_t owner = 0;
  return OpenOwnFile(name, mode, created, owner);
}

FileHandle OpenOwnFile(String name, uint8_t mode, bool& created, uint32_t& owner) {
  created = false;
  if (!FillNameArea(OpenName, name)) {
    NoteFailure(kInvalidName);
    return -1;
  }
  // DOS tries a sharing conflict again itself as often as 440Bh last said, minutes with
  // the count OpenFile leaves: here once.
  host::SetSharingRetry(1, 0);
  host::Reply reply;
  for (uint16_t tries = 0; tries < 3; ++tries) {
    reply = host::CreateOwn(OpenName);
    if (!reply.failed) {
      created = true;
      break;
    }
    if (reply.value != kFileExists) break;
    reply = host::OpenOwn(OpenName, mode, owner);
    // Gone again: removed by another program in between.
    if (!reply.failed || reply.value != kFileNotFound) break;
  }
  host::SetSharingRetry(kSharingRetries, kSharingPause);
  return Opened(reply);
}

uint16_t DeleteFile(String name) {
  if (!FillNameArea(OpenName, name)) {
    NoteFailure(kInvalidName);
    return kInvalidName;
  }
  const host::Reply removed = host::Delete(OpenName);
  return removed.failed ? FailedWith(removed) : 0;
}

int32_t FileSize(FileHandle handle, uint16_t unit) {
  const host::Reply end = host::Seek(handle, host::kSeekFromEnd, 0);
  // A bad handle or a zero unit has no size; -1 is never a DOS file's length.
  if (end.failed) FailedWith(end);
  if (unit == 0) NoteFailure(kInvalidParameter);
  if (end.failed || unit == 0) return -1;
  if (unit == 1) return static_cast<int32_t>(end.value);
  return static_cast<int32_t>(end.value / unit);
}

uint16_t CloseFile(FileHandle handle) {
  // Handle 0 means that no file is open: the bells tell the operator a caller got it wrong.
  if (handle == 0) {
    host::DisplayChar(kBell);
    host::DisplayChar(kBell);
    return 0;
  }
  const host::Reply close = host::Close(handle);
  return close.failed ? FailedWith(close) : 0;
}

uint16_t CommitFile(FileHandle handle) {
  const host::Reply commit = host::Commit(handle);
  return commit.failed ? FailedWith(commit) : 0;
}

}  // namespace sharedfile
