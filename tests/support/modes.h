// The mode bytes the tests open with, each made of the library's bits (sharedfile.h) and
// named once, whatever test or host it is given to.
#ifndef TESTS_SUPPORT_MODES_H
#define TESTS_SUPPORT_MODES_H

#include <stdint.h>

#include <sharedfile/sharedfile.h>

// 82h: read/write, compatibility, not inherited, as the run opens the header.
constexpr uint8_t kRunMode =
    sharedfile::kReadWriteAccess | sharedfile::kShareCompatibility | sharedfile::kNoInherit;
// 02h: read/write in compatibility mode, as a board program of DOS's first days opens.
constexpr uint8_t kReadWriteCompatibility =
    sharedfile::kReadWriteAccess | sharedfile::kShareCompatibility;
// 12h: read/write denying all others.
constexpr uint8_t kReadWriteDenyAll = sharedfile::kReadWriteAccess | sharedfile::kShareDenyAll;
// 42h: read/write denying no one, as board programs share the header.
constexpr uint8_t kReadWriteDenyNone = sharedfile::kReadWriteAccess | sharedfile::kShareDenyNone;

static_assert(kRunMode == 0x82 && kReadWriteCompatibility == 0x02 && kReadWriteDenyAll == 0x12 &&
                  kReadWriteDenyNone == 0x42,
              "the mode bytes are DOS's");

#endif
