// A host for fuzzing the routines that copy names: it checks every name area the routines
// hand to DOS and answers searches with a match whose name the fuzzer chose.
#ifndef TESTS_FUZZ_CHECKING_HOST_H
#define TESTS_FUZZ_CHECKING_HOST_H

#include <stddef.h>
#include <stdint.h>

namespace checking {

// What the next calls are checked against and answered with.
struct Script {
  const char* given = nullptr;  // the string the routine was handed
  size_t length = 0;
  bool openFindsNothing = false;  // open answers 2, so OpenFile goes on to create
  char matchName[13] = {};        // the name find first and find next put in the DTA
};
void Expect(const Script& script);

// How many times the host saw a name area since Expect.
int NamesSeen();

// Stops the fuzzer with a message where a check fails.
void Require(bool holds, const char* what);

}  // namespace checking

#endif
