// Counted strings: the library's only string types.
//
// The routines take a string as its characters and a 16-bit length and never change the
// length. No terminator is assumed; the routines that hand a name to DOS copy it into a
// zero-filled area of their own first. Freestanding: nothing beyond <stdint.h>.
#ifndef SHAREDFILE_TEXT_H
#define SHAREDFILE_TEXT_H

#include <stdint.h>

// Where the compiler takes it: a routine put into every caller, whatever it weighs.
#if defined(__GNUC__)
#define SHAREDFILE_ALWAYS_INLINE __attribute__((always_inline))
#else
#define SHAREDFILE_ALWAYS_INLINE
#endif

namespace sharedfile {

// A read-only counted string, possibly empty.
struct String {
  const char* chars = nullptr;
  uint16_t length = 0;

  constexpr String() = default;
  constexpr String(const char* c, uint16_t n) : chars(c), length(n) {}
  // A constant char array (a literal): its characters up to the last that is not zero, so
  // that "X\0.BAK" keeps its zero inside, which a routine then refuses rather than take
  // "X"; the terminator and any zeros after the text are not counted.
  template <unsigned N>
  constexpr String(const char (&array)[N]) : chars(array), length(OfLiteral(array, N)) {}
  // A char array being filled (a buffer): its characters up to its first zero, or the whole
  // array where it has none, never past its end.
  template <unsigned N>
  constexpr String(char (&array)[N]) : chars(array), length(UpToZero(array, N)) {}

  constexpr bool empty() const { return length == 0; }

 private:
  // A literal's count: where its last character is its terminator alone, the compiler knows
  // it as the program is built (two loads from a constant), and no loop runs.
  SHAREDFILE_ALWAYS_INLINE static constexpr uint16_t OfLiteral(const char* c, unsigned n) {
    return n >= 2 && n <= 0xFFFF && c[n - 1] == 0 && c[n - 2] != 0 ? static_cast<uint16_t>(n - 1)
                                                                   : UpToLast(c, n);
  }
  // At most 65535 characters, the longest counted string. C++11 takes a constant expression
  // only as one call per character; from C++14 on it is a loop, for arrays of any size.
#if __cplusplus >= 201402L
  static constexpr uint16_t UpToZero(const char* c, unsigned n) {
    unsigned i = 0;
    while (i < n && i < 0xFFFF && c[i] != 0) ++i;
    return static_cast<uint16_t>(i);
  }
  static constexpr uint16_t UpToLast(const char* c, unsigned n) {
    if (n > 0xFFFF) n = 0xFFFF;
    while (n > 0 && c[n - 1] == 0) --n;
    return static_cast<uint16_t>(n);
  }
#else
  static constexpr uint16_t UpToZero(const char* c, unsigned n, unsigned i = 0) {
    return i == n || i == 0xFFFF || c[i] == 0 ? static_cast<uint16_t>(i) : UpToZero(c, n, i + 1);
  }
  static constexpr uint16_t UpToLast(const char* c, unsigned n) {
    return n > 0xFFFF                ? UpToLast(c, 0xFFFF)
           : n == 0 || c[n - 1] != 0 ? static_cast<uint16_t>(n)
                                     : UpToLast(c, n - 1);
  }
#endif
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

}  // namespace sharedfile

#endif
