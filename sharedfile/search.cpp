// Searches: the library never sets a DTA of its own, so a search is continued through
// whatever DTA was current when it began, and nothing else may use that DTA in between.
#include "search.h"

#include <sharedfile/sharedfile.h>

#include "names.h"

namespace sharedfile {

namespace {

NameArea SearchPattern;
const host::DiskTransferArea* SearchDta = nullptr;
uint16_t SearchAnswer = 0;

void PrepareSearch(String pattern) {
  FillNameArea(SearchPattern, pattern);
  SearchDta = host::GetDta();
}

}  // namespace

const host::DiskTransferArea* Search(String pattern, uint16_t attributes) {
  host::Reply reply;
  if (pattern.empty()) {
    // Continued without a search begun: through the DTA that is current now.
    if (SearchDta == nullptr) SearchDta = host::GetDta();
    reply = host::FindNext();
  } else {
    PrepareSearch(pattern);
    reply = host::FindFirst(SearchPattern, attributes);
  }
  SearchAnswer = reply.failed ? static_cast<uint16_t>(reply.value) : 0;
  return reply.failed ? nullptr : SearchDta;
}

uint16_t SearchError() {
  return SearchAnswer;
}

int16_t FindName(String pattern, NameField& name) {
  const host::DiskTransferArea* match = Search(pattern, kNormalFiles);
  if (match == nullptr) return kFalse;
  FillNameField(name, match->name);
  return kTrue;
}

}  // namespace sharedfile
