// The reasons the utility gives in words: the library's, what access denied means of the
// header file itself, and the utility's own refusal.
#include <sharedfile/sharedfile.h>

#include "reasons.h"

using namespace sharedfile;

String ReasonWords(uint16_t error, bool opening) {
  // DOS refuses to open a file for writing that may not be written: no write permission,
  // immutable, append-only. Of a folder on the way, access denied is said as it is.
  if (opening && error == kAccessDenied) return "read-only";
  if (error == kOwnOutput) return "it is the run's own output";
  return ReasonWords(error);
}
