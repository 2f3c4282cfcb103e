// Find first / find next cases as data: a small tree and, per pattern and attribute mask,
// the names DOS finds, in order. Written in DOS terms only (DOS names, DOS attributes,
// backslashes), so that a runner on a real DOS can build the same tree and check the same
// cases; the Linux host's test builds it from here too.
#ifndef TESTS_SEARCH_CASES_H
#define TESTS_SEARCH_CASES_H

#include <stdint.h>

#include <sharedfile/sharedfile.h>

namespace search_cases {

constexpr uint8_t kNormal = 0x00;
constexpr uint8_t kReadOnly = 0x01;
constexpr uint8_t kHidden = 0x02;
constexpr uint8_t kDirectory = 0x10;

struct Entry {
  const char* path;  // below the drive root, no leading backslash
  uint8_t attribute;
  uint16_t size;
};

// BBS makes the tree's top the drive root on the Linux host.
constexpr Entry kTree[] = {
    {"BBS", kDirectory, 0},        {"A.TXT", kNormal, 5},
    {"B.TXT", kNormal, 1},         {"FOO", kNormal, 3},
    {"FOOX", kNormal, 4},          {"FOOBAR.C", kNormal, 2},
    {"LONGNAME.DAT", kNormal, 8},  {"README", kNormal, 6},
    {"HIDDEN.TXT", kHidden, 7},    {"RO.TXT", kReadOnly, 9},
    {"SUB", kDirectory, 0},        {"SUB\\ONE.DAT", kNormal, 10},
    {"SUB\\TWO.DAT", kNormal, 11}, {"SUB\\SECRET.DAT", kHidden, 12},
    {"SUB\\INNER", kDirectory, 0},
};

struct Case {
  const char* pattern;
  uint16_t mask;
  // The names found, in order, separated by spaces; empty when find first answers error.
  const char* found;
  uint16_t error;  // find first's error when nothing is found
  // DOS cuts the pattern to 8+3 and finds another name; the routines (FindName, FindEntry)
  // refuse it and find nothing.
  bool cut = false;
};

using sharedfile::kFileNotFound;
using sharedfile::kNoMoreFiles;
using sharedfile::kPathNotFound;

constexpr Case kCases[] = {
    // '*.*' finds every name; the mask lets hidden entries and directories in.
    {"*.*", 0x00, "A.TXT B.TXT FOO FOOBAR.C FOOX LONGNAME.DAT README RO.TXT", 0},
    {"*.*", 0x10, "A.TXT B.TXT BBS FOO FOOBAR.C FOOX LONGNAME.DAT README RO.TXT SUB", 0},
    {"*.*", 0x02, "A.TXT B.TXT FOO FOOBAR.C FOOX HIDDEN.TXT LONGNAME.DAT README RO.TXT", 0},
    {"*.*", 0x16, "A.TXT B.TXT BBS FOO FOOBAR.C FOOX HIDDEN.TXT LONGNAME.DAT README RO.TXT SUB", 0},
    // Read-only, archive and system bits in the mask change nothing for these files.
    {"*.*", 0x25, "A.TXT B.TXT FOO FOOBAR.C FOOX LONGNAME.DAT README RO.TXT", 0},
    // '*' and '*.' find only names without an extension.
    {"*", 0x00, "FOO FOOX README", 0},
    {"*.", 0x00, "FOO FOOX README", 0},
    {"*", 0x10, "BBS FOO FOOX README SUB", 0},
    // '?' also matches the padding space: FOO? finds FOO and FOOX.
    {"FOO?", 0x00, "FOO FOOX", 0},
    {"FOO", 0x00, "FOO", 0},
    {"FOO*.*", 0x00, "FOO FOOBAR.C FOOX", 0},
    // Characters after a '*' in its field are ignored: F*X.* is F*.*.
    {"F*X.*", 0x00, "FOO FOOBAR.C FOOX", 0},
    {"?.TXT", 0x00, "A.TXT B.TXT", 0},
    {"*.TXT", 0x00, "A.TXT B.TXT RO.TXT", 0},
    {"*.T?T", 0x00, "A.TXT B.TXT RO.TXT", 0},
    {"*.TX", 0x00, "", kNoMoreFiles},
    {"O*", 0x00, "", kNoMoreFiles},
    // Letter case does not count; DOS drops characters past 8+3.
    {"a.txt", 0x00, "A.TXT", 0},
    {"A.TXTX", 0x00, "A.TXT", 0, true},
    {"LONGNAMES.DAT", 0x00, "LONGNAME.DAT", 0, true},
    // A directory needs 10h in the mask, a hidden file 02h.
    {"BBS", 0x00, "", kNoMoreFiles},
    {"BBS", 0x10, "BBS", 0},
    {"HIDDEN.TXT", 0x00, "", kNoMoreFiles},
    {"HIDDEN.TXT", 0x02, "HIDDEN.TXT", 0},
    // A volume label alone is asked for: there is none.
    {"*.*", 0x08, "", kNoMoreFiles},
    // Subdirectories begin with their dot entries, which need 10h.
    {"SUB\\*.*", 0x00, "ONE.DAT TWO.DAT", 0},
    {"SUB\\*.*", 0x10, ". .. INNER ONE.DAT TWO.DAT", 0},
    {"SUB\\*", 0x10, ". .. INNER", 0},
    {"\\SUB\\*.DAT", 0x02, "ONE.DAT SECRET.DAT TWO.DAT", 0},
    {"C:\\SUB\\T*.*", 0x00, "TWO.DAT", 0},
    {"c:/sub/inner/*.*", 0x10, ". ..", 0},
    {"SUB\\..\\A.TXT", 0x00, "A.TXT", 0},
    {"SUB\\INNER\\*.*", 0x00, "", kNoMoreFiles},
    // No match, no directory, no pattern, another drive.
    {"NOSUCH.TXT", 0x00, "", kNoMoreFiles},
    {"NOSUCH\\*.*", 0x00, "", kPathNotFound},
    {"A.TXT\\*.*", 0x00, "", kPathNotFound},
    {"", 0x00, "", kFileNotFound},
    {"SUB\\", 0x10, "", kNoMoreFiles},
    {"D:*.*", 0x00, "", kPathNotFound},
};

}  // namespace search_cases

#endif
