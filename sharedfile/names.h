// The static name areas: every name handed to DOS is copied into a zero-filled 65-byte area
// first, so that it is always zero-terminated and never longer than 64 characters.
#ifndef SHAREDFILE_NAMES_H
#define SHAREDFILE_NAMES_H

#include <stdint.h>

#include <sharedfile/sharedfile.h>
#include <sharedfile/text.h>

namespace sharedfile {

constexpr uint16_t kNameAreaSize = 65;
constexpr uint16_t kNameLimit = kNameAreaSize - 1;

using NameArea = char[kNameAreaSize];

// Copies the first 64 characters of name to the start of area and zeroes the rest.
void FillNameArea(NameArea& area, String name);

}  // namespace sharedfile

#endif
