#include "reasons.h"

using namespace sharedfile;

void AddReason(Line& line, uint16_t error, bool opening) {
  const String words = ReasonWords(error, opening);
  if (words.empty()) return line.Add(" (DOS error #)");
  line.Add(" (");
  line.Add(words);
  line.Add(")");
}
