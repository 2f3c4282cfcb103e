// Must not compile: FindInfo answers a stamp, not a truth value, and a comparison with kTrue
// would be false for every match but one.
#include <sharedfile/sharedfile.h>

using namespace sharedfile;

bool Found(SearchInfo& info) {
  return FindInfo("*.*", info) == kTrue;
}
