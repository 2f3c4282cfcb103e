// The reasons the utility gives: the library's words, what access denied means of the
// header file itself, and the utility's own refusal, added to a line.
#include "reasons.h"

#include <sharedfile/sharedfile.h>

using namespace sharedfile;

namespace {

// The words for DOS error error, or none: the library's (ReasonWords in sharedfile.h), and
// read-only for access denied while opening; one table for every host, DOS too.
String WordsFor(uint16_t error, bool opening) {
  // DOS refuses to open a file for writing that may not be written: no write permission,
  // immutable, append-only. Of a folder on the way, access denied is said as it is.
  if (opening && error == kAccessDenied) return "read-only";
  if (error == kOwnOutput) return "it is the run's own output";
  return ReasonWords(error);
}

}  // namespace

void AddReason(Line& line, uint16_t error, bool opening) {
  const String words = WordsFor(error, opening);
  if (words.empty()) return line.Add(" (DOS error #)");
  line.Add(" (");
  line.Add(words);
  line.Add(")");
}
