// One run of the header upgrade as its stages go (upgrade.cpp), and how it ended: the
// outcome that the one table of its ends (Tell, in outcomes.cpp) turns into its last line
// and its exit status.
#ifndef UPGRADE_RUN_H
#define UPGRADE_RUN_H

#include <stdint.h>

#include <sharedfile/console.h>
#include <sharedfile/sharedfile.h>

#include "line.h"
#include "progress.h"

// How the records went, where the run did not adjust them all.
enum class Stop : uint8_t {
  kNone,     // every record was adjusted
  kRequest,  // a stop was asked for (a shutdown): between records, or a wait given up for it
  kKeeping,  // the run's progress could not be kept
  kHeader,   // the header could not be put on the disk at a group's end
  kReading,  // a word of a group could not be read
  kRecord,   // a record's read or write failed
};

// One run as its stages go: what the run was asked, what it found, how far it got.
struct Run {
  ProgressFile* progress;
  // The record to go on from, counted from 1: as the operator gave it (0 for a plain run),
  // until it is decided.
  uint32_t from;
  sharedfile::String path = sharedfile::String();  // the header's
  sharedfile::String progressPath = sharedfile::String();
  sharedfile::FileHandle header = 0;  // while it is open
  int32_t length = 0;
  uint32_t records = 0;    // to work through
  bool finishing = false;  // a cut-off run
  // A refusal's reason, and where it is told: opening, the header was being opened; to,
  // the standard handle the line goes to.
  uint16_t error = 0;
  bool opening = false;
  sharedfile::FileHandle to = sharedfile::kStandardOutput;
  // The records adjusted (the first, and where the run got to: each before it adjusted),
  // and what stopped them: the record whose read or write failed, its answer and its
  // reason; writing, the read went through and the write failed.
  uint32_t first = 0;
  uint32_t record = 0;
  Stop stop = Stop::kNone;
  uint32_t failed = 0;
  uint16_t answer = 0;
  uint16_t reason = 0;
  bool writing = false;
  uint32_t recordsNow = 0;  // the records the file has at the end
};

// How a run ended, or that it goes on to its next stage; Tell gives each its line and status.
enum class Outcome : uint8_t {
  kGoOn,
  // Before any record was touched, nothing changed:
  kNotFound,        // no such file: "not found."
  kNotLookedFor,    // the search failed
  kSilent,          // standard output and error are both the header: nothing can be said
  kOutputIsHeader,  // one of them is: said on the other
  kAnotherRun,      // another run is going on
  kNotOwnProgress,  // the progress file there is not the run's own
  kProgressUnkept,  // the progress file could not be had
  kStoppedOpening,  // asked to stop while waiting to open the header
  kNotOpenable,     // the header could not be opened for update, or measured
  kUnread,          // the progress file, or the header's words it tells of, could not be read
  kDisagrees,       // --from disagrees with the cut-off run
  kOtherFile,       // the progress file tells of another file
  kNoSuchRecord,    // --from past the last record
  // After the records:
  kAllAdjusted,
  kCutShort,          // the file was cut short under the run, every record it has adjusted
  kReplaced,          // another file has the header's name now, or none has
  kNotOnDisk,         // a sync or a close failed
  kStoppedKeeping,    // the progress could not be kept
  kStopped,           // a record could not be read or written
  kStoppedOnRequest,  // a stop was asked for
};

// The line and the exit status of a run that ended so; its last line, where it has one.
int Tell(const Run& run, Outcome outcome);

// Adds to line where the cut-off run got to, for the lines that tell of it: "after N of M
// records", or where its last group is not adjusted in order, "in records F to L of M";
// numbers holds three for it.
void AddCutOff(const CutOff& cut, Line& line, uint32_t* numbers);

#endif
