// Opening, measuring and closing shared files.
#include "host.h"
#include "names.h"
#include "retry.h"
#include "sharedfile.h"

namespace {

// The name being opened, zero-terminated for DOS.
NameArea OpenName;

constexpr uint16_t kNormalFile = 0;
constexpr char kBell = 7;

}  // namespace

FileHandle OpenFile(String name, uint8_t mode) {
  // Every open leaves DOS retrying sharing conflicts itself before it reports them.
  host::SetSharingRetry(kSharingRetries, kSharingPause);
  FillNameArea(OpenName, name);
  if (name.empty()) return -1;

  host::Reply reply = Retrying(host::kAccessDenied, [&] { return host::Open(OpenName, mode); });
  if (!reply.failed) return static_cast<FileHandle>(reply.value);
  if (reply.value != host::kFileNotFound) return -1;

  // A missing file is created, open for reading and writing whatever mode asked for.
  reply = host::Create(OpenName, kNormalFile);
  return reply.failed ? -1 : static_cast<FileHandle>(reply.value);
}

int32_t FileSize(FileHandle handle, uint16_t unit) {
  const host::Reply end = host::Seek(handle, host::kSeekFromEnd, 0);
  // A bad handle or a zero unit has no size; -1 is never a DOS file's length.
  if (end.failed || unit == 0) return -1;
  if (unit == 1) return static_cast<int32_t>(end.value);
  return static_cast<int32_t>(end.value / unit);
}

void CloseFile(FileHandle handle) {
  // Handle 0 means that no file is open: the bells tell the operator a caller got it wrong.
  if (handle == 0) {
    host::DisplayChar(kBell);
    host::DisplayChar(kBell);
    return;
  }
  host::Close(handle);
}
