// Directory listing: the search family's members that return sizes, dates and stamps.
#include <sharedfile/sharedfile.h>

#include "host.h"
#include "names.h"
#include "search.h"

namespace sharedfile {

namespace {

uint32_t Size(const host::DiskTransferArea& match) {
  return static_cast<uint32_t>(match.sizeHigh) << 16 | match.sizeLow;
}

}  // namespace

int16_t FindEntry(String pattern, EntryInfo& info) {
  const host::DiskTransferArea* match = Search(pattern, kFilesAndDirectories);
  if (match == nullptr) return kFalse;
  FillNameField(info.name, match->name);
  info.size = Size(*match);
  return kTrue;
}

FileStamp FindInfo(String pattern, SearchInfo& info) {
  const host::DiskTransferArea* match = Search(pattern, kNormalFiles);
  if (match == nullptr) return FileStamp{0};
  FillNameField(info.name, match->name);
  info.size = Size(*match);
  info.date = match->date;
  // The stamp tells a caller that a file changed; it is never 0, which means no match.
  const uint16_t stamp = static_cast<uint16_t>(match->time + match->date + 1);
  return FileStamp{stamp == 0 ? static_cast<uint16_t>(1) : stamp};
}

}  // namespace sharedfile
