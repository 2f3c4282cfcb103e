// One run of the header upgrade, start to end.
#include "upgrade.h"

#include <sharedfile/console.h>
#include <sharedfile/sharedfile.h>

#include "line.h"
#include "progress.h"
#include "reasons.h"
#include "status_line.h"

using namespace sharedfile;

namespace {

// Read/write, compatibility sharing, not inherited by child processes. DOS keeps a
// compatibility open and any open in a sharing mode apart, so where another program of the
// board has the file open deny-none (a lister, 40h) the same try opens read/write deny-none
// instead: the run goes on beside programs that share the file, and still waits for one
// that denies writing, reading or all.
constexpr uint8_t kUpdateMode = kReadWriteAccess | kShareCompatibility | kNoInherit;
constexpr uint8_t kUpdateBesideSharers = kReadWriteAccess | kShareDenyNone | kNoInherit;

// The header file's path: the current drive's letter goes in front when the run starts.
char HeaderPath[] = "?:\\BBS\\GLOBAL\\SYSTEM\\MESSAGES.HDR";

String FormPath(uint16_t drive) {
  HeaderPath[0] = static_cast<char>('A' + drive);
  return String(HeaderPath, sizeof HeaderPath - 1);
}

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
  String path = String();  // the header's
  String progressPath = String();
  FileHandle header = 0;  // while it is open
  int32_t length = 0;
  uint32_t records = 0;    // to work through
  bool finishing = false;  // a cut-off run
  // A refusal's reason, and where it is told: opening, the header was being opened; to,
  // the standard handle the line goes to.
  uint16_t error = 0;
  bool opening = false;
  FileHandle to = kStandardOutput;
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
  kOwnOutput,       // one of them is: said on the other
  kInProgress,      // another run is going on
  kNotOwnProgress,  // the progress file there is not the run's own
  kProgressUnkept,  // the progress file could not be had
  kStoppedOpening,  // asked to stop while waiting to open the header
  kNotOpened,       // the header could not be opened for update, or measured
  kUnread,          // the progress file, or the header's words it tells of, could not be read
  kDisagrees,       // --from disagrees with the cut-off run
  kOtherFile,       // the progress file tells of another file
  kNoSuchRecord,    // --from past the last record
  // After the records:
  kDone,
  kCutShort,          // the file was cut short under the run, every record it has adjusted
  kReplaced,          // another file has the header's name now, or none has
  kNotOnDisk,         // a sync or a close failed
  kStoppedKeeping,    // the progress could not be kept
  kStopped,           // a record could not be read or written
  kStoppedOnRequest,  // a stop was asked for
};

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

// Where the cut-off run got to, for the lines that tell of it: "after N of M records", or
// where its last group is not adjusted in order, "in records F to L of M".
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

// The one table of a run's ends: each outcome's line, and its exit status.
int Tell(const Run& run, Outcome outcome) {
  const String path = run.path;
  switch (outcome) {
    case Outcome::kGoOn:
      break;
    case Outcome::kDone:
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
    case Outcome::kOwnOutput:
    case Outcome::kNotOpened:
      Unchanged(path, " could not be opened for update", run.error, run.opening, run.to);
      return kNotOpened;
    case Outcome::kInProgress:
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

// A transfer given up with an error while a stop is asked for was a wait given up for the
// stop: it is the stop, not a failure of the record, which the error left as it was. A
// short transfer (a count) is told as such.
bool GaveUpForStop(uint16_t answer) {
  return answer >= kWordSize && StopRequested();
}

// A record's word as UpdateAt reads and writes it (first, where the transfer goes), and what
// is known of it: the word as it was read, and whether it was read whole (what failed after
// is the write).
struct WordUpdate {
  uint16_t value;
  uint16_t asRead;
  bool read;
};

// The changes UpdateAt makes to a record's word: one more, and, after a write that put only
// one of its two bytes on disk, the word as it was read back whole.
void AddOne(void* word) {
  WordUpdate& update = *static_cast<WordUpdate*>(word);
  update.asRead = update.value;
  update.value = static_cast<uint16_t>(update.value + 1);
  update.read = true;
}
void PutBack(void* word) {
  WordUpdate& update = *static_cast<WordUpdate*>(word);
  update.value = update.asRead;
}

// A search that did not find the header: "not found." only where it said that there is no
// such file; a search the disk failed may hide one that is there.
Outcome NotThere(Run& run) {
  run.error = SearchError();
  return run.error == kFileNotFound || run.error == kPathNotFound || run.error == kNoMoreFiles
             ? Outcome::kNotFound
             : Outcome::kNotLookedFor;
}

// The progress file held, or why not.
Outcome HoldProgress(Run& run) {
  run.error = run.progress->Hold();
  if (run.error == 0) return Outcome::kGoOn;
  if (run.error == kInProgress) return Outcome::kInProgress;
  if (run.error == kSymbolicLink || run.error == kSecondName || run.error == kOtherOwner ||
      run.error == kWritableByOthers)
    return Outcome::kNotOwnProgress;
  return Outcome::kProgressUnkept;
}

// Opens the header for update and measures it.
Outcome OpenHeader(Run& run) {
  StartStatusLine(*run.progress);
  StatusOpening();
  // Never OpenFile: the file found is opened or nothing is, and nothing is created where
  // another program has just removed it (or is replacing it the DOS way).
  const FileHandle handle = OpenExisting(run.path, kUpdateMode, kUpdateBesideSharers);
  ClearStatusLine();
  if (handle == -1) {
    run.error = LastError();
    run.opening = true;
    if (StopRequested()) return Outcome::kStoppedOpening;
    if (run.error != kFileNotFound && run.error != kPathNotFound) return Outcome::kNotOpened;
    // Gone since the search: not found now, or another file has its name already.
    NameField name;
    return FindName(run.path, name) == kFalse ? NotThere(run) : Outcome::kReplaced;
  }
  run.header = handle;
  run.length = FileSize(handle, 1);
  // A second name (a hard link) may lead out of the board, or be a copy meant to stay.
  const bool linked = LinkCount(handle) > 1;
  if (run.length >= 0 && !linked) return Outcome::kGoOn;
  // Measuring is part of opening for update. Positions are signed 32-bit numbers here: a
  // length from 2 GiB up is no length.
  run.error = linked ? kSecondName : run.length == -1 ? LastError() : kFileTooLarge;
  return Outcome::kNotOpened;
}

// Open and measure: the header found, the run's own output not sent into it, the progress
// file held, the header opened for update.
Outcome Open(Run& run) {
  const uint16_t drive = GetDrive();
  run.path = FormPath(drive);
  NameField name;
  if (FindName(run.path, name) == kFalse) return NotThere(run);

  // The run's own lines sent into the header (upgrade >> MESSAGES.HDR) would lie across its
  // records: nothing is written there. The refusal goes where the header is not, or nowhere.
  const bool toOutput = HoldsFile(kStandardOutput, run.path);
  const bool toErrors = HoldsFile(kStandardError, run.path);
  if (toOutput && toErrors) return Outcome::kSilent;
  if (toOutput || toErrors) {
    run.error = kOwnOutput;
    run.to = toOutput ? kStandardError : kStandardOutput;
    return Outcome::kOwnOutput;
  }

  Write(
      "Updating MESSAGES.HDR for .12  --  do not run this again\r\n"
      "this may take a few minutes...\r\n");

  // The progress file, held for the whole run, and first: a run going on is told at once,
  // before any wait to open the header, which that run may hold up (its gate) until it has
  // finished and a run after it would do the whole upgrade again.
  run.progressPath = run.progress->Path(drive);
  const Outcome held = HoldProgress(run);
  return held != Outcome::kGoOn ? held : OpenHeader(run);
}

// A run on this file was cut off: only the record it got to agrees with it; a plain run goes
// on from there.
Outcome Finishing(Run& run) {
  const CutOff& cut = run.progress->Cut();
  if (run.from != 0 && (cut.at == kMixed || run.from - 1 != cut.at)) return Outcome::kDisagrees;
  // The board may have made the file shorter or longer since: the records it still has
  // of the run's are finished, those added later left as they are.
  if (cut.records < run.records) run.records = cut.records;
  // A --from that agrees says only what any run says.
  if (run.from == 0) {
    uint32_t numbers[3];
    Line line;
    line.Add("a run on this file was cut off");
    AddCutOff(cut, line, numbers);
    line.Add("; finishing it");
    WriteLine(line.text());
  }
  run.from = cut.first + 1;
  run.finishing = true;
  return Outcome::kGoOn;
}

// Decide where to start: where a cut-off run on the file got to, or as the operator asks.
Outcome Decide(Run& run) {
  run.records = RecordsWithWord(run.length);
  const Known known = run.progress->Read(run.header, run.length);
  if (known == Known::kUnread) return Outcome::kUnread;
  if (known == Known::kCutOff) return Finishing(run);
  if (known == Known::kOtherFile && run.from != 1) return Outcome::kOtherFile;
  if (run.from == 0) run.from = 1;
  // Only a record of the file finishes a stopped run; record 1 is the whole of any file.
  if (run.from > run.records && run.from != 1) return Outcome::kNoSuchRecord;
  return Outcome::kGoOn;
}

// What stopped the records: the read or write of the failed record, answered so for the
// reason.
void Failed(Run& run, Stop stop, uint32_t failed, uint16_t answer, uint16_t reason) {
  run.stop = stop;
  run.failed = failed;
  run.answer = answer;
  run.reason = reason;
}

// The progress could not be kept before the record the run got to.
void KeepFailed(Run& run) {
  const KeepFailure& failure = run.progress->Failure();
  if (failure.what == KeepFailure::kReading)
    return Failed(run, GaveUpForStop(failure.answer) ? Stop::kRequest : Stop::kReading,
                  failure.record, failure.answer, failure.reason);
  Failed(run, failure.what == KeepFailure::kProgress ? Stop::kKeeping : Stop::kHeader, run.record,
         failure.answer, failure.reason);
}

// Adjust the records. Each record's word is read, adjusted and written back under one lock
// of its two bytes, nothing held between records: other programs of the board go on using
// the file meanwhile, and an update of theirs is never overwritten.
void Adjust(Run& run) {
  run.first = run.from - 1;
  run.progress->Start(run.first, run.records, run.finishing);
  WordUpdate update = {};
  uint32_t record = run.first;
  for (; record < run.records; ++record) {
    // A stop asked for ends the run between two records.
    if (StopRequested()) {
      run.stop = Stop::kRequest;
      break;
    }
    StatusRecord(record + 1, run.records);
    const Keep kept = run.progress->Before(record);
    if (kept == Keep::kSkip) continue;
    if (kept == Keep::kFailed) {
      run.record = record;
      return KeepFailed(run);
    }
    const uint32_t word = record * kRecordSize + kAdjustedWordOffset;
    update.read = false;
    const uint16_t answer = UpdateAt(run.header, word, kWordSize, &update, AddOne);
    if (answer == kWordSize) continue;
    // Taken before anything else is done with the file: the repair below may fail too.
    const uint16_t reason = LastError();
    // One byte of the two on disk makes a word that never was: the old one goes back whole.
    if (update.read && answer < kWordSize) UpdateAt(run.header, word, kWordSize, &update, PutBack);
    run.writing = update.read;
    Failed(run, GaveUpForStop(answer) ? Stop::kRequest : Stop::kRecord, record, answer, reason);
    break;
  }
  run.record = record;
}

// Cut short under the run, at a record it had not reached (the record's own read or write,
// or the first of a group's reads, finding the end): every record the file still has is
// adjusted, and nothing is left to finish.
bool WasCutShort(const Run& run) {
  return (run.stop == Stop::kRecord || (run.stop == Stop::kReading && run.answer < kWordSize)) &&
         run.failed >= run.recordsNow;
}

// Finish: the header measured again, put on the disk and let go; how the run ended.
Outcome Finish(Run& run) {
  // Measured again: records appended meanwhile were left as written, and a file cut short
  // has no record past its new end to go on from. A length that cannot be had is taken as
  // unchanged.
  const int32_t now = FileSize(run.header, 1);
  run.recordsNow = now < 0 ? run.records : RecordsWithWord(now);
  // On the disk before any last line: a power cut after "done." loses nothing, and a stop
  // line's --from skips no record that never reached it. A sync or a close that fails is a
  // failed write, told where nothing else failed first.
  uint16_t unwritten = Commit(run.header) != 0 ? LastError() : 0;
  // A line about a file that is no longer the header would send the operator astray.
  const bool named = StillNamed(run.header, run.path);
  if (CloseFile(run.header) != 0 && unwritten == 0) unwritten = LastError();
  run.header = 0;
  if (!named) return Outcome::kReplaced;
  if (WasCutShort(run)) {
    if (unwritten == 0) return Outcome::kCutShort;
    run.record = run.records = run.recordsNow;
    run.reason = unwritten;
    return Outcome::kNotOnDisk;
  }
  switch (run.stop) {
    case Stop::kKeeping:
      return Outcome::kStoppedKeeping;
    case Stop::kHeader:
      return Outcome::kNotOnDisk;
    case Stop::kReading:
    case Stop::kRecord:
      return Outcome::kStopped;
    case Stop::kRequest:
    case Stop::kNone:
      break;
  }
  if (unwritten != 0) {
    run.reason = unwritten;
    return Outcome::kNotOnDisk;
  }
  return run.stop == Stop::kRequest ? Outcome::kStoppedOnRequest : Outcome::kDone;
}

}  // namespace

int RunUpgrade(uint32_t from) {
  // Outside the stack: the DOS program's one segment holds the progress file's two groups'
  // words, and 16-bit code reaches what is outside it with short addresses.
  static ProgressFile progress;
  static Run run;
  run = Run{&progress, from};
  Outcome outcome = Open(run);
  if (outcome == Outcome::kGoOn) outcome = Decide(run);
  if (outcome == Outcome::kGoOn) {
    Adjust(run);
    outcome = Finish(run);
  }
  if (run.header != 0) CloseFile(run.header);
  // A finished run's progress file goes only after its last line: a run cut off before
  // "done." leaves it telling that every record is adjusted, and the run after changes
  // nothing.
  const bool finished = outcome == Outcome::kDone || outcome == Outcome::kCutShort;
  if (!finished) progress.LetGo(outcome == Outcome::kReplaced);
  const int status = Tell(run, outcome);
  if (finished) progress.Finish();
  return status;
}
