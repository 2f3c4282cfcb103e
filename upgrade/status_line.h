// The operator's status line: while the run waits on another program, or works through a
// long file, one line on standard error says what it is doing and for how long, cut to the
// console's width so that it never wraps. Shown only when standard error is the console,
// and cleared before the run writes its next line, so standard output carries the run's own
// lines and nothing else. On DOS, standard error is the console where 4400h says so.
#ifndef UPGRADE_STATUS_LINE_H
#define UPGRADE_STATUS_LINE_H

#include <stdint.h>

class ProgressFile;

// Asks once whether standard error is the console; only there are the calls below shown.
// The library's retry pauses are followed in any case, each marking the run's progress
// file live. Called after the warning lines.
void StartStatusLine(ProgressFile& progress);

// The run is opening the header file.
void StatusOpening();

// What the line keeps of the records, where the run's loop reaches it without a call: the
// record the run is at (a wait's line names it), and the records left until the clock is
// looked at again.
struct RecordsShown {
  uint32_t record;
  uint16_t looksLeft;
};
extern RecordsShown Shown;

// The run works through the records now: the records follow.
void StatusRecords();

// Looks at the clock, and redraws the line a few times a second at most: the run is at
// Shown.record of records.
void LookAtTheClock(uint32_t records);

// The run is at record (counted from 1) of records. Called for every record: the clock is
// looked at only every so many records.
inline void StatusRecord(uint32_t record, uint32_t records) {
  Shown.record = record;
  if (--Shown.looksLeft == 0) LookAtTheClock(records);
}

// Clears the line if anything is shown there. The run's next line of standard output
// follows this, and nothing is shown until the next StatusOpening or StatusRecord.
void ClearStatusLine();

#endif
