#include "reasons.h"

void AddReasonWords(Line& line, uint16_t error, bool opening) {
  const String words = ReasonWords(error, opening);
  line.Add(words.empty() ? String("DOS error #") : words);
}

void AddReason(Line& line, uint16_t error, bool opening) {
  line.Add(" (");
  AddReasonWords(line, error, opening);
  line.Add(")");
}
