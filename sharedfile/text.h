// Counted strings: the library's only string types.
//
// The routines take a string as its characters and a 16-bit length and never change the
// length. No terminator is assumed; the routines that hand a name to DOS copy it into a
// zero-filled area of their own first. Freestanding: nothing beyond <stdint.h>.
#ifndef SHAREDFILE_TEXT_H
#define SHAREDFILE_TEXT_H

#include <stdint.h>

// A read-only counted string, possibly empty.
struct String {
  const char* chars = nullptr;
  uint16_t length = 0;

  constexpr String() = default;
  constexpr String(const char* c, uint16_t n) : chars(c), length(n) {}
  // A string literal, without its terminating zero.
  template <unsigned N>
  constexpr String(const char (&literal)[N]) : chars(literal), length(N - 1) {}

  constexpr bool empty() const { return length == 0; }
};

// A counted string whose characters a reading routine fills in place. The caller sizes it
// first (for instance with spaces); the length never changes.
struct StringBuffer {
  char* chars = nullptr;
  uint16_t length = 0;

  constexpr StringBuffer() = default;
  constexpr StringBuffer(char* c, uint16_t n) : chars(c), length(n) {}

  constexpr operator String() const { return String(chars, length); }
};

#endif
