// The upgrade run: adds one to the adjusted word of every record of MESSAGES.HDR.
#ifndef UPGRADE_UPGRADE_H
#define UPGRADE_UPGRADE_H

#include <stdint.h>

// Exit statuses.
constexpr int kDone = 0;            // every record adjusted, or the file was not found
constexpr int kNotOpened = 1;       // the file could not be opened or measured: nothing changed
constexpr int kUsage = 2;           // a bad argument, or no such record to start from: nothing done
constexpr int kStoppedPartway = 3;  // a read or write failed, or a stop was asked: the line says
                                    // how far it got and what finishes the run

// The header file's records and the word the upgrade adjusts in each.
constexpr uint16_t kRecordSize = 136;
constexpr uint16_t kAdjustedWordOffset = 114;

// One run, start to end, as the operator starts it: from record from (counted from 1) to the
// last, every record for 1. The exit status.
int RunUpgrade(uint32_t from = 1);

#endif
