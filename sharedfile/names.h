// The static name areas: every name handed to DOS is copied into a zero-filled 65-byte area
// first, so that it is always zero-terminated and never longer than 64 characters.
#ifndef SHAREDFILE_NAMES_H
#define SHAREDFILE_NAMES_H

#include <stdint.h>

#include "sharedfile.h"
#include "text.h"

constexpr uint16_t kNameAreaSize = 65;
constexpr uint16_t kNameLimit = kNameAreaSize - 1;

using NameArea = char[kNameAreaSize];

// Fills area with zeros, then copies the first 64 characters of name to its start.
void FillNameArea(NameArea& area, String name);

// Sets all 12 characters to spaces, then copies the zero-terminated DOS name over the start.
void FillNameField(NameField& field, const char* name);

#endif
