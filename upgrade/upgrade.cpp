// One run of the header upgrade, start to end.
#include "upgrade.h"

#include <sharedfile/console.h>
#include <sharedfile/sharedfile.h>

#include "console.h"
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

// The line for a run that ended before it changed a byte: the path, what could not be done
// and why (DOS error error; opening: the file was being opened), and that the file is as it
// was; on standard output, or where to says.
int Unchanged(String path, String what, uint16_t error, bool opening = false,
              FileHandle to = kStandardOutput) {
  const uint32_t number = error;
  Line line(&number);
  line.Add(path);
  line.Add(what);
  AddReason(line, error, opening);
  line.Add("; nothing was changed.");
  WriteLine(line.text(), to);
  return kNotOpened;
}

// The line for a file that a search did not find: "not found." where it said that there is
// no such file, else why it could not be looked for.
int NotFound(String path) {
  // Only "no such file" is "not found": a search the disk failed may hide one that is there.
  const uint16_t error = SearchError();
  if (error != kFileNotFound && error != kPathNotFound && error != kNoMoreFiles)
    return Unchanged(path, " could not be looked for", error);
  Write(path);
  WriteLine(" not found.");
  return kDone;
}

// Ends a stop line with how far the run got, adjusted of records (the records before the
// one it started from counted as adjusted, by the run it finishes), and what finishes it in
// turn, and writes it. A plain run is named where no --from is true: a write whose outcome
// is unknown (maybe: the next record may have been adjusted), or a stop inside a cut-off
// group that was adjusted out of order. The progress file then tells the next run which.
int HowFar(Line& line, uint32_t adjusted, uint32_t records, bool maybe = false) {
  const uint32_t numbers[] = {adjusted, records, adjusted + 1};
  line.numbers = numbers;
  line.Add(adjusted < Cut().adjustedEnd
               ? String("; # of # records were adjusted, and some after them; to finish, run: "
                        "upgrade")
           : maybe ? String("; # of # records were adjusted and record # may have been, the rest "
                            "are unchanged; to finish, run: upgrade")
                   : String("; # of # records were adjusted, the rest are unchanged; to finish, "
                            "run: upgrade --from #"));
  ClearStatusLine();
  WriteLine(line.text());
  return kStoppedPartway;
}

// The line that says how far the run got: record (counted from 0) failed with answer for
// reason, taken right after the failing routine; the records before it were adjusted
// (before adjusted, where that is fewer). writing: the write failed, the read before it
// did not.
int Stopped(bool writing, uint32_t record, uint16_t answer, uint16_t error, uint32_t records,
            uint32_t adjusted = 0xFFFFFFFF) {
  if (adjusted > record) adjusted = record;
  // DOS answers a transfer with a count or an error code: fewer than two is a count.
  const bool count = answer < kWordSize;
  const uint32_t numbers[] = {record + 1, count ? answer : error};
  Line line(numbers);
  line.Add(writing ? String("stopped: could not write record #")
                   : "stopped: could not read record #");
  if (count) {
    line.Add(" (only # of its 2 bytes)");
  } else {
    AddReason(line, error, false);
  }
  // A write answered with a disk error (a network file system that lost its servers) may
  // have reached the disk all the same.
  return HowFar(line, adjusted, records, writing && !count && error == kGeneralFailure);
}

// The line for a run asked to stop (a shutdown) while it waited to open the file, to go on
// from record from (counted from 1; 0 for a plain run).
int StoppedOpening(uint32_t from) {
  Line line(&from);
  line.Add(
      "stopped: asked to stop while waiting to open the file; nothing was changed; to finish, "
      "run: upgrade");
  if (from != 0) line.Add(" --from #");
  WriteLine(line.text());
  return kStoppedPartway;
}

// The line for a run whose changes could not be put on the disk (a sync or a close that
// failed for reason): what it adjusted may not be there, so it is no "done.". record
// (counted from 0) is where it got to.
int NotOnDisk(uint32_t record, uint16_t reason, uint32_t records) {
  Line line(&records);
  line.Add("stopped: could not put the changes on the disk");
  AddReason(line, reason, false);
  if (record < records) return HowFar(line, record, records);
  line.Add("; all # records were adjusted, but the disk may not hold them");
  ClearStatusLine();
  WriteLine(line.text());
  return kStoppedPartway;
}

// The line for a run whose file was cut short, to records records, before record (counted
// from 0): every record it still has was adjusted, and none is left to finish.
int CutShort(uint32_t records) {
  ClearStatusLine();
  Line line(&records);
  line.Add(
      "stopped: the file was cut short during the run, to # records, all of them adjusted; "
      "nothing is left to finish");
  WriteLine(line.text());
  return kStoppedPartway;
}

// The line for a run asked to stop (a shutdown) before record (counted from 0).
int StoppedOnRequest(uint32_t record, uint32_t records) {
  const uint32_t number = record + 1;
  Line line(&number);
  line.Add("stopped: asked to stop before record #");
  return HowFar(line, record, records);
}

// The line for a run whose file another program renamed a new file over, or removed, while it
// ran: the records it adjusted went to the file as it was.
int Replaced(String path, uint32_t adjusted) {
  ClearStatusLine();
  Line line(&adjusted);
  line.Add(path);
  line.Add(" was replaced or removed during the run: the # records adjusted went to the old copy.");
  WriteLine(line.text());
  return kStoppedPartway;
}

// The line for a run that could not keep its progress before record (counted from 0): the
// records before it were adjusted, and the progress file still tells of them.
int StoppedKeeping(String progress, uint32_t record, uint16_t error, uint32_t records) {
  const uint32_t number = error;
  Line line(&number);
  line.Add("stopped: could not keep the run's progress in ");
  line.Add(progress);
  AddReason(line, error, false);
  return HowFar(line, record, records);
}

// The progress file there is not the run's own (reason: a link, another user's, one that
// others may write): left as it is. Another user's may tell of a run of that user that was
// cut off, on this machine or another that shares the board: the words say so, and whose.
int NotOwnProgress(String progress, uint16_t reason) {
  const uint32_t owner = ProgressOwner();
  Line line(&owner);
  line.Add(progress);
  line.Add(" is not this run's own");
  AddReason(line, reason, false);
  line.Add("; nothing was changed.");
  WriteLine(line.text());
  return kNotOpened;
}

// Another run is going on on the same file: nothing was changed. from: the record asked to
// go on from, 0 for a plain run; --from is then a choice that disagrees with what is known.
int InProgress(String path, uint32_t from) {
  Write(path);
  WriteLine(" is being upgraded by another run; nothing was changed.");
  return from == 0 ? kNotOpened : kUsage;
}

// Where the cut-off run got to, for the lines that tell of it: "after N of M records", or
// where its last group is not adjusted in order, "in records F to L of M".
void AddCutOff(Line& line, uint32_t* numbers) {
  const CutOff& cut = Cut();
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

// --from from does not agree with where the run on this file was cut off.
int Disagrees(uint32_t from) {
  uint32_t numbers[3];
  Line line(&from);
  line.Add("upgrade --from # does not agree with the run on this file that was cut off");
  AddCutOff(line, numbers);
  line.Add("; nothing was changed; to finish it, run: upgrade");
  WriteLine(line.text());
  return kUsage;
}

// The progress file tells of a run cut off on another file than the one now at path.
// Nothing here can match it to the record: what is known of that run, and what to check,
// never a --from, which would adjust again what that run adjusted.
int OtherFile(String path) {
  uint32_t numbers[3];
  Line line;
  line.Add(path);
  line.Add(" is not the file of the run that was cut off");
  if (Cut().records != 0) AddCutOff(line, numbers);
  line.Add(" (a copy put back?); nothing was changed; check which copy holds that run's changes");
  WriteLine(line.text());
  return kUsage;
}

// The last line of a run that is done: the records appended during the run, which were
// left as written, and where it finished a cut-off run, the records that another program
// changed meanwhile, which are left as they are for the sysop to check.
int Done(uint32_t appended) {
  ClearStatusLine();
  uint32_t number = appended;
  Line line(&number);
  line.Add("done.");
  if (appended != 0) line.Add(" # records appended during the run were left as written.");
  const uint16_t named = NamedCount();
  if (named != 0) {
    line.Add(named > 1 ? String(" Records") : String(" Record"));
    for (uint16_t i = 0; i < named && i < kNamedShown; ++i) {
      number = Named(i) + 1;
      line.numbers = &number;
      line.Add(i == 0 ? String(" #") : i + 1 == named ? String(" and #") : String(", #"));
    }
    if (named > kNamedShown) {
      number = named - kNamedShown;
      line.numbers = &number;
      line.Add(" and # more");
    }
    line.Add(named > 1 ? String(" were") : String(" was"));
    line.Add(
        " changed by another program while the run was cut off; left as they are: check them.");
  }
  WriteLine(line.text());
  return kDone;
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

// Opens the header at path for update and measures it: its handle, and its length; or where
// it cannot be opened for update, the status of the line said, as a negative number or 0.
// from as the run was given it.
FileHandle OpenHeader(String path, uint32_t from, int32_t& length) {
  StartStatusLine();
  StatusOpening();
  // Never OpenFile: the file found is opened or nothing is, and nothing is created where
  // another program has just removed it (or is replacing it the DOS way).
  const FileHandle handle = OpenExisting(path, kUpdateMode, kUpdateBesideSharers);
  ClearStatusLine();
  if (handle == -1) {
    const uint16_t error = LastError();
    if (StopRequested()) return static_cast<FileHandle>(-StoppedOpening(from));
    if (error != kFileNotFound && error != kPathNotFound)
      return static_cast<FileHandle>(
          -Unchanged(path, " could not be opened for update", error, true));
    // Gone since the search: not found now, or another file has its name already.
    NameField name;
    if (FindName(path, name) == kFalse) return static_cast<FileHandle>(-NotFound(path));
    return static_cast<FileHandle>(-Replaced(path, 0));
  }
  length = FileSize(handle, 1);
  // A second name (a hard link) may lead out of the board, or be a copy meant to stay.
  const bool linked = LinkCount(handle) > 1;
  if (length >= 0 && !linked) return handle;
  const uint16_t error = linked ? kSecondName : LastError();
  CloseFile(handle);
  // Measuring is part of opening for update. Positions are signed 32-bit numbers here: a
  // length from 2 GiB up is no length.
  return static_cast<FileHandle>(-Unchanged(path, " could not be opened for update",
                                            length == -1 || linked ? error : kFileTooLarge));
}

}  // namespace

int RunUpgrade(uint32_t from) {
  const uint16_t drive = GetDrive();
  const String path = FormPath(drive);
  NameField name;
  if (FindName(path, name) == kFalse) return NotFound(path);

  // The run's own lines sent into the header (upgrade >> MESSAGES.HDR) would lie across its
  // records: nothing is written there. The refusal goes where the header is not, or nowhere.
  const bool toOutput = HoldsFile(kStandardOutput, path);
  const bool toErrors = HoldsFile(kStandardError, path);
  if (toOutput || toErrors) {
    if (toOutput && toErrors) return kNotOpened;
    return Unchanged(path, " could not be opened for update", kOwnOutput, false,
                     toOutput ? kStandardError : kStandardOutput);
  }

  Write(
      "Updating MESSAGES.HDR for .12  --  do not run this again\r\n"
      "this may take a few minutes...\r\n");

  // The progress file, held for the whole run, and first: a run going on is told at once,
  // before any wait to open the header, which that run may hold up (its gate) until it has
  // finished and a run after it would do the whole upgrade again.
  const String progress = ProgressPath(drive);
  if (const uint16_t held = HoldProgress()) {
    if (held == kInProgress) return InProgress(path, from);
    if (held == kSymbolicLink || held == kSecondName || held == kOtherOwner ||
        held == kWritableByOthers)
      return NotOwnProgress(progress, held);
    return Unchanged(progress, " could not be kept for the run's progress", held);
  }
  int32_t length = 0;
  const FileHandle handle = OpenHeader(path, from, length);
  if (handle <= 0) {
    LetGoProgress();
    return -handle;
  }
  uint32_t records = RecordsWithWord(length);
  const Known known = ReadProgress(handle, length);
  const bool finishing = known == Known::kCutOff;
  int refused = 0;
  if (known == Known::kUnread) {
    const KeepFailure& failure = Failure();
    refused = Unchanged(failure.what == KeepFailure::kProgress ? progress : path,
                        " could not be read", failure.reason);
  } else if (finishing) {
    const CutOff& cut = Cut();
    // Only the record the cut-off run got to agrees with it; a plain run goes on from there.
    if (from != 0 && (cut.at == kMixed || from - 1 != cut.at)) {
      refused = Disagrees(from);
    } else {
      // The board may have made the file shorter or longer since: the records it still has
      // of the run's are finished, those added later left as they are.
      if (cut.records < records) records = cut.records;
      // A --from that agrees says only what any run says.
      if (from == 0) {
        uint32_t numbers[3];
        Line line;
        line.Add("a run on this file was cut off");
        AddCutOff(line, numbers);
        line.Add("; finishing it");
        WriteLine(line.text());
      }
      from = cut.first + 1;
    }
  } else if (known == Known::kOtherFile && from != 1) {
    refused = OtherFile(path);
  } else {
    if (from == 0) from = 1;
    // Only a record of the file finishes a stopped run; record 1 is the whole of any file.
    if (from > records && from != 1) {
      Write(path);
      WriteLine(" has no such record; nothing was changed.");
      refused = kUsage;
    }
  }
  if (refused != 0) {
    LetGoProgress();
    CloseFile(handle);
    return refused;
  }
  StartProgress(from - 1, records, finishing);

  // Each record's word is read, adjusted and written back under one lock of its two bytes,
  // nothing held between records: other programs of the board go on using the file
  // meanwhile, and an update of theirs is never overwritten.
  WordUpdate update = {};
  uint32_t record = from - 1;
  uint16_t answer = kWordSize;
  uint16_t reason = 0;
  Keep kept = Keep::kGoOn;
  for (; record < records; ++record) {
    // A stop asked for ends the run between two records.
    if (StopRequested()) break;
    StatusRecord(record + 1, records);
    kept = KeepProgress(record);
    if (kept == Keep::kFailed) break;
    if (kept == Keep::kSkip) continue;
    const uint32_t word = record * kRecordSize + kAdjustedWordOffset;
    update.read = false;
    answer = UpdateAt(handle, word, kWordSize, &update, AddOne);
    if (answer == kWordSize) continue;
    // Taken before anything else is done with the file: the repair below may fail too.
    reason = LastError();
    // One byte of the two on disk makes a word that never was: the old one goes back whole.
    if (update.read && answer < kWordSize) UpdateAt(handle, word, kWordSize, &update, PutBack);
    break;
  }

  // Measured again: records appended meanwhile were left as written, and a file cut short
  // has no record past its new end to go on from. A length that cannot be had is taken as
  // unchanged.
  const int32_t now = FileSize(handle, 1);
  const uint32_t recordsNow = now < 0 ? records : RecordsWithWord(now);
  // On the disk before any last line: a power cut after "done." loses nothing, and a stop
  // line's --from skips no record that never reached it. A sync or a close that fails is a
  // failed write.
  uint16_t unwritten = Commit(handle) != 0 ? LastError() : 0;
  // A line about a file that is no longer the header would send the operator astray.
  const bool named = StillNamed(handle, path);
  if (CloseFile(handle) != 0 && unwritten == 0) unwritten = LastError();
  // A finished run's progress file goes only after "done.": a run cut off before that line
  // leaves it telling that every record is adjusted, and the run after changes nothing.
  // Cut short under the run, at a record it had not reached (the record's own read, or the
  // first of a group's, finding the end): every record the file still has is adjusted, and
  // nothing is left to finish.
  const KeepFailure& failure = Failure();
  const bool cutShort = kept == Keep::kFailed
                            ? failure.what == KeepFailure::kReading && failure.answer < kWordSize &&
                                  failure.record >= recordsNow
                            : answer != kWordSize && !GaveUpForStop(answer) && record >= recordsNow;
  const bool finished =
      named && unwritten == 0 &&
      (cutShort || (kept != Keep::kFailed && answer == kWordSize && record == records));
  if (!finished) LetGoProgress(!named);
  if (!named) return Replaced(path, record - (from - 1));
  if (cutShort) {
    if (unwritten != 0) return NotOnDisk(recordsNow, unwritten, recordsNow);
    const int status = CutShort(recordsNow);
    FinishProgress();
    return status;
  }
  if (kept == Keep::kFailed) {
    if (failure.what == KeepFailure::kProgress)
      return StoppedKeeping(progress, record, failure.reason, records);
    if (failure.what == KeepFailure::kHeader) return NotOnDisk(record, failure.reason, records);
    if (GaveUpForStop(failure.answer)) return StoppedOnRequest(record, records);
    return Stopped(false, failure.record, failure.answer, failure.reason, records, record);
  }
  if (answer != kWordSize && !GaveUpForStop(answer))
    return Stopped(update.read, record, answer, reason, records);
  if (unwritten != 0) return NotOnDisk(record, unwritten, records);
  if (record < records) return StoppedOnRequest(record, records);
  const uint16_t status = Done(recordsNow > records ? recordsNow - records : 0);
  FinishProgress();
  return status;
}
