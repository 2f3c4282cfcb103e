// The run's paths on the current drive, made from the header's (kHeaderPath) as the program
// is built: no character of them is spelled twice, and none is put together as it runs.
#ifndef UPGRADE_DRIVE_PATH_H
#define UPGRADE_DRIVE_PATH_H

#include <stdint.h>

#include <sharedfile/text.h>

// A path from a drive's root, with room for the drive's letter and a colon in front; the
// letter is put in when the run starts.
template <unsigned N>
struct DrivePath {
  char chars[N + 2];
  uint16_t length;

  // The path on drive (0 = A).
  sharedfile::String On(uint16_t drive) {
    chars[0] = static_cast<char>('A' + drive);
    return sharedfile::String(chars, length);
  }
};

// name in the folder of path, a path from a drive's root no shorter than the result; where
// name is empty, path itself.
template <unsigned N, unsigned M = 1>
constexpr DrivePath<N> InFolderOf(const char (&path)[N], const char (&name)[M] = "") {
  DrivePath<N> made{};
  made.chars[1] = ':';
  unsigned folder = N - 1;
  if (M > 1)
    while (folder != 0 && path[folder - 1] != '\\') --folder;
  unsigned at = 2;
  for (unsigned i = 0; i < folder; ++i) made.chars[at++] = path[i];
  for (unsigned i = 0; i + 1 < M; ++i) made.chars[at++] = name[i];
  made.length = static_cast<uint16_t>(at);
  return made;
}

#endif
