#include "names.h"

namespace sharedfile {

namespace {

constexpr uint16_t kBaseLimit = 8;
constexpr uint16_t kExtensionLimit = 3;

}  // namespace

// Part by part, copied as it goes, a separator after the last: a part's name before its
// first dot, and what follows that dot, each within DOS's width. A part without a name
// before its dot (".", "..", or no DOS name at all) is the host's to take or refuse.
bool FillNameArea(NameArea& area, String name) {
  if (name.length > kNameLimit || (name.chars == nullptr && name.length != 0)) return false;
  uint16_t base = 0;
  int16_t extension = -1;  // no dot yet
  for (uint16_t i = 0; i <= name.length; ++i) {
    const char c = i < name.length ? name.chars[i] : '\\';
    if (c == 0) return false;
    if (c == '\\' || c == '/' || (c == ':' && i == 1)) {
      if (base > kBaseLimit || (base != 0 && extension > kExtensionLimit)) return false;
      base = 0;
      extension = -1;
    } else if (extension >= 0 || c == '.') {
      ++extension;
    } else {
      ++base;
    }
    area[i] = c;
  }
  for (uint16_t i = name.length; i < kNameAreaSize; ++i) area[i] = 0;
  return true;
}

}  // namespace sharedfile
