// The search family: FindName, FindEntry and FindInfo, and why the last found nothing.
// The library never sets a DTA of its own, so a search is continued through whatever DTA
// was current when it began, and nothing else may use that DTA in between.
#include <sharedfile/sharedfile.h>

#include "host.h"
#include "names.h"
#include "per_thread.h"

namespace sharedfile {

namespace {

// Attribute masks: normal files only, or directories as well.
constexpr uint16_t kNormalFiles = 0;
constexpr uint16_t kFilesAndDirectories = host::kAttrDirectory;

SHAREDFILE_PER_THREAD NameArea SearchPattern;
SHAREDFILE_PER_THREAD const host::DiskTransferArea* SearchDta = nullptr;
SHAREDFILE_PER_THREAD uint16_t SearchAnswer = 0;

// False for a pattern DOS would cut, before any DOS call: it would find another file's name.
bool PrepareSearch(String pattern) {
  if (!FillNameArea(SearchPattern, pattern)) return false;
  SearchDta = host::GetDta();
  return true;
}

// Starts a search with pattern and attributes, noting the DTA that receives its matches, or
// continues the current search when pattern is empty. The DTA holding the match, or nullptr
// when there is none.
const host::DiskTransferArea* Search(String pattern, uint16_t attributes) {
  host::Reply reply;
  if (pattern.empty()) {
    // Continued without a search begun: through the DTA that is current now.
    if (SearchDta == nullptr) SearchDta = host::GetDta();
    reply = host::FindNext();
  } else if (PrepareSearch(pattern)) {
    reply = host::FindFirst(SearchPattern, attributes);
  } else {
    SearchAnswer = kInvalidName;
    return nullptr;
  }
  // A search that found nothing tells why, whatever its host answered.
  SearchAnswer = !reply.failed      ? 0
                 : reply.value != 0 ? static_cast<uint16_t>(reply.value)
                                    : kNoMoreFiles;
  return reply.failed ? nullptr : SearchDta;
}

// Copies the zero-terminated DOS name to the start of the 12 characters, spaces after it.
void FillNameField(NameField& field, const char* name) {
  uint16_t i = 0;
  for (; i < sizeof field.chars && name[i] != 0; ++i) field.chars[i] = name[i];
  for (; i < sizeof field.chars; ++i) field.chars[i] = ' ';
}

uint32_t Size(const host::DiskTransferArea& match) {
  return static_cast<uint32_t>(match.sizeHigh) << 16 | match.sizeLow;
}

}  // namespace

uint16_t SearchError() {
  return SearchAnswer;
}

int16_t FindName(String pattern, NameField& name) {
  const host::DiskTransferArea* match = Search(pattern, kNormalFiles);
  if (match == nullptr) return kFalse;
  FillNameField(name, match->name);
  return kTrue;
}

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
