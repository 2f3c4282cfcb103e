// The reasons on DOS: DOS's own numbers, as 59h tells them. The words would add some 400
// bytes to a .COM program that must stay within 3.5 KB.
#include "reasons.h"

String ReasonWords(uint16_t, bool) {
  return String();
}
