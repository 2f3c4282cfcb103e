// The reasons in words, by the DOS error that 59h tells: what the utility says, and what a
// program of the board can say the same way.
#include <sharedfile/sharedfile.h>

#include "host.h"

namespace sharedfile {

namespace {

struct Reason {
  uint8_t error;
  const char* words;
};

// Every code the routines and every host answer, one byte each (a larger one is refused
// here), with its words; the Linux host's own keeps the host.
constexpr Reason kReasons[] = {
#define SHAREDFILE_REASON(name, number, words) {name, words},
    SHAREDFILE_ROUTINE_ERRORS(SHAREDFILE_REASON)
#undef SHAREDFILE_REASON
};

constexpr bool HasWords(const Reason& reason) {
  return reason.words[0] != 0;
}

// The codes that have words, as the program keeps them: each row its error as one
// character, then its words and a zero, and a zero after the last row. Made when the
// program is compiled: a .COM program would pay some eight bytes a row for a table of
// strings.
constexpr unsigned PackedLength() {
  unsigned length = 1;
  for (const Reason& reason : kReasons) {
    if (!HasWords(reason)) continue;
    length += 2;
    for (const char* c = reason.words; *c != 0; ++c) ++length;
  }
  return length;
}

struct PackedReasons {
  char text[PackedLength()];
};

constexpr PackedReasons Pack() {
  PackedReasons packed{};
  unsigned at = 0;
  for (const Reason& reason : kReasons) {
    if (!HasWords(reason)) continue;
    packed.text[at++] = static_cast<char>(reason.error);
    for (const char* c = reason.words; *c != 0;) packed.text[at++] = *c++;
    packed.text[at++] = 0;
  }
  return packed;
}

constexpr PackedReasons kPacked = Pack();

}  // namespace

String ReasonWords(uint16_t error) {
  for (const char* row = kPacked.text; *row != 0;) {
    const uint8_t code = static_cast<uint8_t>(*row++);
    const char* words = row;
    while (*row++ != 0) {
    }
    if (code == error) return String(words, static_cast<uint16_t>(row - 1 - words));
  }
  return host::OwnCodeWords(error);
}

}  // namespace sharedfile
