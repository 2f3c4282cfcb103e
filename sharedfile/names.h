// The static name areas: every name handed to DOS is copied into a zero-filled 65-byte area
// first, so that it is always zero-terminated; a name that would not fit whole, or that DOS
// would cut, never gets there.
#ifndef SHAREDFILE_NAMES_H
#define SHAREDFILE_NAMES_H

#include <stdint.h>

#include <sharedfile/sharedfile.h>
#include <sharedfile/text.h>

namespace sharedfile {

constexpr uint16_t kNameAreaSize = 65;
constexpr uint16_t kNameLimit = kNameAreaSize - 1;

using NameArea = char[kNameAreaSize];

// Copies name to the start of area and zeroes the rest: true. False, area left holding
// nothing of use, for a name DOS would not take as it stands but cut into another file's name: a null pointer
// with characters, a zero among them, more than 64 of them, or a part between separators
// (\ or /, after a drive and its colon) longer than 8 characters before its first dot or 3
// after it ("." and ".." are the folders). A wildcard counts as a character, so a pattern is
// held to the same. An empty name is taken: each routine says what it means.
bool FillNameArea(NameArea& area, String name);

}  // namespace sharedfile

#endif
