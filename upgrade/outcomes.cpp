// The ends of a run: for each outcome its line, said in the operator's words, and its exit
// status, in one table.
#include <sharedfile/console.h>
#include <sharedfile/sharedfile.h>

#include "reasons.h"
#include "run.h"
#include "status_line.h"
#include "upgrade.h"

using namespace sharedfile;

namespace {

// The line for a run that ended before it changed a byte: the path, what could not be done
// and why (DOS error error; opening: the file was being opened), and that the file is as it
// was; on standard output, or where to says.
void Unchanged(String path, String what, uint16_t error, bool opening = false,
               FileHandle to = kStandardOutput) {
  const uint32_t number = error;
  Line line(&number);
  line.Add(path);
  line.Add(what);
  AddReason(line, error, opening);
  line.Add("; nothing was changed.");
  WriteLine(line.text(), to);
}

// Ends a stop line with how far the run got, adjusted of the run's records (the records
// before the one it started from counted as adjusted, by the run it finishes), and what
// finishes it in turn, and writes it. A plain run is named where no --from is true: a write
// whose outcome is unknown (maybe: the next record may have been adjusted), or a stop inside
// a cut-off group that was adjusted out of order. The progress file then tells the next run
// which.
void HowFar(const Run& run, Line& line, uint32_t adjusted, bool maybe = false) {
  const uint32_t numbers[] = {adjusted, run.records, adjusted + 1};
  line.numbers = numbers;
  line.Add(adjusted < run.progress->Cut().adjustedEnd
               ? String("; # of # records were adjusted, and some after them; to finish, run: "
                        "upgrade")
           : maybe ? String("; # of # records were adjusted and record # may have been, the rest "
                            "are unchanged; to finish, run: upgrade")
                   : String("; # of # records were adjusted, the rest are unchanged; to finish, "
                            "run: upgrade --from #"));
  ClearStatusLine();
  WriteLine(line.text());
}

// The line that says how far the run got: the failed record's read (or write, writing)
// failed with its answer for its reason, taken right after the failing routine; the
// records before the one the run got to were adjusted.
void Stopped(const Run& run) {
  // DOS answers a transfer with a count or an error code: fewer than two is a count.
  const bool count = run.answer < kWordSize;
  const uint32_t numbers[] = {run.failed + 1, count ? run.answer : run.reason};
  Line line(numbers);
  line.Add(run.writing ? String("stopped: could not write record #")
                       : "stopped: could not read record #");
  if (count) {
    line.Add(" (only # of its 2 bytes)");
  } else {
    AddReason(line, run.reason, false);
  }
  // A write answered with a disk error (a network file system that lost its servers) may
  // have reached the disk all the same.
  HowFar(run, line, run.record, run.writing && !count && run.reason == kGeneralFailure);
}

// The line for a run asked to stop (a shutdown) while it waited to open the file, to go on
// from the record given (0 for a plain run).
void StoppedOpening(uint32_t from) {
  Line line(&from);
  line.Add(
      "stopped: asked to stop while waiting to open the file; nothing was changed; to finish, "
      "run: upgrade");
  if (from != 0) line.Add(" --from #");
  WriteLine(line.text());
}

// The line for a run whose changes could not be put on the disk (a sync or a close that
// failed for its reason): what it adjusted may not be there, so it is no "done.".
void NotOnDisk(const Run& run) {
  Line line(&run.records);
  line.Add("stopped: could not put the changes on the disk");
  AddReason(line, run.reason, false);
  if (run.record < run.records) return HowFar(run, line, run.record);
  line.Add("; all # records were adjusted, but the disk may not hold them");
  ClearStatusLine();
  WriteLine(line.text());
}

// The line for a run whose file was cut short during the run: every record it still has
// was adjusted, and none is left to finish.
void CutShort(uint32_t records) {
  ClearStatusLine();
  Line line(&records);
  line.Add(
      "stopped: the file was cut short during the run, to # records, all of them adjusted; "
      "nothing is left to finish");
  WriteLine(line.text());
}

// The line for a run asked to stop (a shutdown) before the record it got to.
void StoppedOnRequest(const Run& run) {
  const uint32_t number = run.record + 1;
  Line line(&number);
  line.Add("stopped: asked to stop before record #");
  HowFar(run, line, run.record);
}

// The line for a run whose file another program renamed a new file over, or removed, while it
// ran: the records it adjusted went to the file as it was.
void Replaced(String path, uint32_t adjusted) {
  ClearStatusLine();
  Line line(&adjusted);
  line.Add(path);
  line.Add(" was replaced or removed during the run: the # records adjusted went to the old copy.");
  WriteLine(line.text());
}

// The line for a run that could not keep its progress before the record it got to: the
// records before it were adjusted, and the progress file still tells of them.
void StoppedKeeping(const Run& run) {
  const uint32_t number = run.reason;
  Line line(&number);
  line.Add("stopped: could not keep the run's progress in ");
  line.Add(run.progressPath);
  AddReason(line, run.reason, false);
  HowFar(run, line, run.record);
}

// The progress file there is not the run's own (reason: a link, another user's, one that
// others may write): left as it is. Another user's may tell of a run of that user that was
// cut off, on this machine or another that shares the board: the words say so, and whose.
void NotOwnProgress(const Run& run) {
  const uint32_t owner = run.progress->Owner();
  Line line(&owner);
  line.Add(run.progressPath);
  line.Add(" is not this run's own");
  AddReason(line, run.error, false);
  line.Add("; nothing was changed.");
  WriteLine(line.text());
}

}  // namespace

void AddCutOff(const CutOff& cut, Line& line, uint32_t* numbers) {
  line.numbers = numbers;
  if (cut.at != kMixed) {
    numbers[0] = cut.at;
    numbers[1] = cut.records;
    line.Add(" after # of # records");
  } else {
    numbers[0] = cut.first + 1;
    numbers[1] = cut.end;
    numbers[2] = cut.records;
    line.Add(" in records # to # of #");
  }
}

namespace {

// --from does not agree with where the run on this file was cut off.
void Disagrees(const Run& run) {
  uint32_t numbers[3];
  Line line(&run.from);
  line.Add("upgrade --from # does not agree with the run on this file that was cut off");
  AddCutOff(run.progress->Cut(), line, numbers);
  line.Add("; nothing was changed; to finish it, run: upgrade");
  WriteLine(line.text());
}

// The progress file tells of a run cut off on another file than the one now at the path.
// Nothing here can match it to the record: what is known of that run, and what to check,
// never a --from, which would adjust again what that run adjusted.
void OtherFile(const Run& run) {
  uint32_t numbers[3];
  Line line;
  line.Add(run.path);
  line.Add(" is not the file of the run that was cut off");
  if (run.progress->Cut().records != 0) AddCutOff(run.progress->Cut(), line, numbers);
  line.Add(" (a copy put back?); nothing was changed; check which copy holds that run's changes");
  WriteLine(line.text());
}

// Adds to the done. line the records that another program changed while the run was cut
// off, which are left as they are for the sysop to check.
void AddNamed(const ProgressFile& progress, Line& line) {
  const uint16_t named = progress.NamedCount();
  if (named == 0) return;
  uint32_t number = 0;
  line.numbers = &number;
  line.Add(named > 1 ? String(" Records") : String(" Record"));
  for (uint16_t i = 0; i < named && i < kNamedShown; ++i) {
    number = progress.Named(i) + 1;
    line.numbers = &number;
    line.Add(i == 0 ? String(" #") : i + 1 == named ? String(" and #") : String(", #"));
  }
  if (named > kNamedShown) {
    number = named - kNamedShown;
    line.numbers = &number;
    line.Add(" and # more");
  }
  line.Add(named > 1 ? String(" were") : String(" was"));
  line.Add(" changed by another program while the run was cut off; left as they are: check them.");
}

// The last line of a run that is done: the records appended during the run, which were
// left as written, and where it finished a cut-off run, the records changed meanwhile.
void Done(const Run& run) {
  ClearStatusLine();
  const uint32_t appended = run.recordsNow > run.records ? run.recordsNow - run.records : 0;
  Line line(&appended);
  line.Add("done.");
  if (appended != 0) line.Add(" # records appended during the run were left as written.");
  AddNamed(*run.progress, line);
  WriteLine(line.text());
}

}  // namespace

int Tell(const Run& run, Outcome outcome) {
  const String path = run.path;
  switch (outcome) {
    case Outcome::kGoOn:
      break;
    case Outcome::kAllAdjusted:
      Done(run);
      return kDone;
    case Outcome::kNotFound:
      Write(path);
      WriteLine(" not found.");
      return kDone;
    case Outcome::kNotLookedFor:
      Unchanged(path, " could not be looked for", run.error);
      return kNotOpened;
    case Outcome::kSilent:
      return kNotOpened;
    case Outcome::kOutputIsHeader:
    case Outcome::kNotOpenable:
      Unchanged(path, " could not be opened for update", run.error, run.opening, run.to);
      return kNotOpened;
    case Outcome::kAnotherRun:
      Write(path);
      WriteLine(" is being upgraded by another run; nothing was changed.");
      // --from is then a choice that disagrees with what is known.
      return run.from == 0 ? kNotOpened : kUsage;
    case Outcome::kNotOwnProgress:
      NotOwnProgress(run);
      return kNotOpened;
    case Outcome::kProgressUnkept:
      Unchanged(run.progressPath, " could not be kept for the run's progress", run.error);
      return kNotOpened;
    case Outcome::kStoppedOpening:
      StoppedOpening(run.from);
      return kStoppedPartway;
    case Outcome::kUnread: {
      const KeepFailure& failure = run.progress->Failure();
      Unchanged(failure.what == KeepFailure::kProgress ? run.progressPath : path,
                " could not be read", failure.reason);
      return kNotOpened;
    }
    case Outcome::kDisagrees:
      Disagrees(run);
      return kUsage;
    case Outcome::kOtherFile:
      OtherFile(run);
      return kUsage;
    case Outcome::kNoSuchRecord:
      Write(path);
      WriteLine(" has no such record; nothing was changed.");
      return kUsage;
    case Outcome::kCutShort:
      CutShort(run.recordsNow);
      return kStoppedPartway;
    case Outcome::kReplaced:
      Replaced(path, run.record - run.first);
      return kStoppedPartway;
    case Outcome::kNotOnDisk:
      NotOnDisk(run);
      return kStoppedPartway;
    case Outcome::kStoppedKeeping:
      StoppedKeeping(run);
      return kStoppedPartway;
    case Outcome::kStopped:
      Stopped(run);
      return kStoppedPartway;
    case Outcome::kStoppedOnRequest:
      StoppedOnRequest(run);
      return kStoppedPartway;
  }
  return kStoppedPartway;
}
