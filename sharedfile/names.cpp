#include "names.h"

void FillNameArea(NameArea& area, String name) {
  for (char& c : area) c = 0;
  const uint16_t length = name.length < kNameLimit ? name.length : kNameLimit;
  for (uint16_t i = 0; i < length; ++i) area[i] = name.chars[i];
}

void FillNameField(NameField& field, const char* name) {
  for (char& c : field.chars) c = ' ';
  for (uint16_t i = 0; i < sizeof field.chars && name[i] != 0; ++i) field.chars[i] = name[i];
}
