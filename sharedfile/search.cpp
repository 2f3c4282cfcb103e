// Searches: the library never sets a DTA of its own, so a search is continued through
// whatever DTA was current when it began, and nothing else may use that DTA in between.
#include "search.h"

#include "names.h"
#include "sharedfile.h"

namespace {

NameArea SearchPattern;
const host::DiskTransferArea* SearchDta = nullptr;

void PrepareSearch(String pattern) {
  FillNameArea(SearchPattern, pattern);
  SearchDta = host::GetDta();
}

}  // namespace

const host::DiskTransferArea* Search(String pattern, uint16_t attributes) {
  host::Reply reply;
  if (pattern.empty()) {
    reply = host::FindNext();
  } else {
    PrepareSearch(pattern);
    reply = host::FindFirst(SearchPattern, attributes);
  }
  if (reply.failed) return nullptr;
  return SearchDta != nullptr ? SearchDta : host::GetDta();
}

int16_t FindName(String pattern, NameField& name) {
  const host::DiskTransferArea* match = Search(pattern, kNormalFiles);
  if (match == nullptr) return kFalse;
  FillNameField(name, match->name);
  return kTrue;
}
