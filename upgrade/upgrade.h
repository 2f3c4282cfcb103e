// The upgrade run: adds one to the adjusted word of every record of MESSAGES.HDR.
#ifndef UPGRADE_UPGRADE_H
#define UPGRADE_UPGRADE_H

#include <stdint.h>

// Exit statuses.
constexpr int kDone = 0;            // every record adjusted, or the file was not found
constexpr int kNotOpened = 1;       // the file could not be opened or measured: nothing changed
constexpr int kUsage = 2;           // an argument was given: nothing was done
constexpr int kStoppedPartway = 3;  // a read or write failed: the line says how far it got

// The header file's records and the word the upgrade adjusts in each.
constexpr uint16_t kRecordSize = 136;
constexpr uint16_t kAdjustedWordOffset = 114;

// One run, start to end, as the operator starts it. The exit status.
int RunUpgrade();

#endif
