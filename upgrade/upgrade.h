// The upgrade run: adds one to the adjusted word of every record of MESSAGES.HDR.
#ifndef UPGRADE_UPGRADE_H
#define UPGRADE_UPGRADE_H

#include <stdint.h>

#include "header_format.h"

// Exit statuses.
constexpr int kDone = 0;            // every record adjusted, or the file was not found
constexpr int kNotOpened = 1;       // the file could not be opened or measured, or another run
                                    // is going on: nothing changed
constexpr int kUsage = 2;           // a bad argument, no such record to start from, or one that
                                    // disagrees with what the progress file knows: nothing done
constexpr int kStoppedPartway = 3;  // a read or write failed, or a stop was asked: the line says
                                    // how far it got and what finishes the run

// One run, start to end, as the operator starts it: from record from (counted from 1) to the
// last, as --from asks; 0 for a plain run, which finishes a run that was cut off and
// otherwise adjusts every record. The exit status.
int RunUpgrade(uint32_t from = 0);

#endif
