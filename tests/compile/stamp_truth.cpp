// Must not compile: FindInfo answers a stamp, not a truth value, and a comparison with kTrue
// would be false for every match but one. With STAMP_AS_NUMBER, the right comparison, it
// compiles: so the refusal is the comparison's, not a fault of the file.
#include <sharedfile/sharedfile.h>

using namespace sharedfile;

bool Found(SearchInfo& info) {
#ifdef STAMP_AS_NUMBER
  return FindInfo("*.*", info) != 0;
#else
  return FindInfo("*.*", info) == kTrue;
#endif
}
