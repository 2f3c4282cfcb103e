#include "names.h"

namespace sharedfile {

void FillNameArea(NameArea& area, String name) {
  const uint16_t length = name.length < kNameLimit ? name.length : kNameLimit;
  uint16_t i = 0;
  for (; i < length; ++i) area[i] = name.chars[i];
  for (; i < kNameAreaSize; ++i) area[i] = 0;
}

}  // namespace sharedfile
