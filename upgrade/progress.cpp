#include "progress.h"

#include <stddef.h>

#include <sharedfile/console.h>
#include <sharedfile/wait.h>

#include "upgrade.h"

using namespace sharedfile;

namespace {

// Read/write, denied to every other open, not inherited by child processes.
constexpr uint8_t kHoldMode = kReadWriteAccess | kShareDenyAll | kNoInherit;
// Words of the group before that a slot keeps, to know the header by.
constexpr uint16_t kSampleWords = 16;
// Records read in one piece when a group's words are taken: 4,080 bytes.
constexpr uint16_t kPieceRecords = 30;

// One slot of the progress file, little-endian as both hosts are, without padding.
struct Slot {
  char tag[4];
  uint32_t check;     // of every byte after it
  uint32_t sequence;  // the newer slot is the one in force
  uint32_t length;    // the header's length, as the run measured it
  uint32_t records;   // the records the run works through
  FileIdentity identity;
  uint32_t from;   // the run's first record, from 0
  uint32_t start;  // the group's first record, from 0
  // Words as the group before this one left them: sampled of them, from record
  // sampleFrom on, every sampleStep records; none for the run's first group.
  uint32_t sampleFrom;
  uint16_t count;  // records in the group
  uint16_t sampled;
  uint16_t sampleStep;
  uint16_t sample[kSampleWords];
  uint16_t old[kGroupRecords];  // the group's words before it was adjusted
  // Slot 0's alone: the time of day of the live run's last mark (MarkProgress), written on
  // its own, outside the check.
  uint16_t mark;
};
static_assert(sizeof(Slot) == 86 + 2 * kGroupRecords + 2, "a slot has no padding");
static_assert(2 * sizeof(Slot) == kProgressBytes, "the progress file is two slots");
static_assert(kRunLock >= kProgressBytes, "the run's lock lies past both slots");
constexpr char kTag[4] = {'U', 'R', 'U', 'N'};

char Path[] = "?:\\BBS\\GLOBAL\\SYSTEM\\UPGRADE.RUN";

FileHandle Progress = 0;
bool Created = false;
uint32_t Owner = 0;  // whose the file is, where it is another user's
bool Tells = false;  // the file holds a slot in force: it stays where the run does not finish
FileHandle Header = 0;
uint32_t Length = 0;
FileIdentity Identity;
uint32_t Sequence = 0;          // the newest slot's
Slot Current;                   // the slot in force: as read, or as last written
uint16_t Found[kGroupRecords];  // the cut-off group's words as the header holds them
uint8_t Piece[kPieceRecords * kRecordSize];
CutOff Cutting;
KeepFailure Failed;
uint32_t Records = 0;
uint32_t First = 0;       // the run's first record
uint32_t NextGroup = 0;   // where the next group starts
uint32_t GroupStart = 0;  // where the group under way started
uint32_t CutEnd = 0;      // while the cut-off group is being finished, its end
uint32_t NamedRecords[kNamedShown];
uint16_t NamedTotal = 0;

String PathName() {
  return String(Path, sizeof Path - 1);
}

uint32_t CheckOf(const Slot& slot) {
  const uint8_t* byte = reinterpret_cast<const uint8_t*>(&slot.sequence);
  uint32_t sum = 0;
  for (uint16_t i = 0; i < sizeof slot - 8 - sizeof slot.mark; ++i) sum = sum * 31 + byte[i] + 1;
  return sum;
}

uint32_t SlotAt(uint32_t sequence) {
  return (sequence & 1) * sizeof(Slot);
}

uint32_t WordAt(uint32_t record) {
  return record * kRecordSize + kAdjustedWordOffset;
}

// An identity of all zeros is none (a DOS host's): the board may be run from both hosts,
// a run cut off in a DOS box finished on Linux, or the other way.
bool SameIdentity(const FileIdentity& a, const FileIdentity& b) {
  bool noneA = true, noneB = true, same = true;
  for (uint16_t i = 0; i < 4; ++i) {
    noneA = noneA && a.words[i] == 0;
    noneB = noneB && b.words[i] == 0;
    same = same && a.words[i] == b.words[i];
  }
  return same || noneA || noneB;
}

// Whether every number of the slot agrees with the others: the records with the length,
// the group inside them and after the run's first record, the sampled words between the
// two (none only for the run's first group).
bool Agrees(const Slot& slot) {
  if (slot.length >= 0x80000000) return false;
  const uint32_t records = RecordsWithWord(static_cast<int32_t>(slot.length));
  if (slot.records != records || slot.from > slot.start || slot.start >= records) return false;
  if (slot.count == 0 || slot.count > kGroupRecords || slot.count > records - slot.start)
    return false;
  if (slot.sampled == 0) return slot.start == slot.from;
  const uint64_t last = slot.sampleFrom + uint64_t{slot.sampleStep} * (slot.sampled - 1u);
  return slot.sampled <= kSampleWords && (slot.sampled == 1 || slot.sampleStep != 0) &&
         slot.sampleFrom >= slot.from && last < slot.start;
}

// Reads slot which into Current: whether it is whole and one of ours. unread: the read
// failed, and what the slot says cannot be known.
bool ReadSlot(uint16_t which, bool& unread) {
  const uint16_t got = ReadAt(Progress, which * sizeof(Slot), sizeof(Slot), &Current);
  unread = AnsweredError(got);
  if (got != sizeof(Slot)) return false;
  for (uint16_t i = 0; i < 4; ++i)
    if (Current.tag[i] != kTag[i]) return false;
  return Current.check == CheckOf(Current);
}

// A read of the header tried once, without waiting for another program's lock.
uint16_t ReadOnce(uint32_t position, uint16_t count, void* buffer) {
  const uint16_t limit = RetryLimit();
  SetRetryLimit(0);
  const uint16_t answer = ReadAt(Header, position, count, buffer);
  SetRetryLimit(limit);
  return answer;
}

// Reads the words of up to count records from first into words, got of them: whole
// records a piece at a time, else word by word. A word that another program holds (or that
// does not come at once) ends the group before it, where it is not the first: the run goes
// on to it as it would to any record, and waits there. wait: every word is waited for, as
// any update does. 2; or the answer
// of the read that failed, and failed the record.
uint16_t ReadWords(uint32_t first, uint16_t count, uint16_t* words, bool wait, uint16_t& got,
                   uint32_t& failed) {
  got = 0;
  while (got < count) {
    const uint16_t n = count - got < kPieceRecords ? count - got : kPieceRecords;
    const uint16_t wanted = (n - 1) * kRecordSize + kAdjustedWordOffset + kWordSize;
    // Words waited for are each read under their lock, coherently on a network file system
    // (the same page drop as any locked read there): not in pieces.
    if (!wait && ReadOnce((first + got) * kRecordSize, wanted, Piece) == wanted) {
      for (uint16_t i = 0; i < n; ++i, ++got) {
        const uint8_t* word = Piece + i * kRecordSize + kAdjustedWordOffset;
        words[got] = static_cast<uint16_t>(word[0] | word[1] << 8);
      }
      continue;
    }
    for (const uint16_t end = got + n; got < end; ++got) {
      // Tried once, where it may end the group.
      if (!wait && got != 0) {
        if (ReadOnce(WordAt(first + got), kWordSize, &words[got]) == kWordSize) continue;
        return kWordSize;
      }
      // The group's first word, and every word where all are waited for, is had as its
      // record's update will have it, under its lock, waiting for another program's lock as
      // that does (and so told): written back as it was.
      const uint16_t answer =
          UpdateAt(Header, WordAt(first + got), kWordSize, &words[got], [](void*) {});
      if (answer != kWordSize) {
        failed = first + got;
        return answer;
      }
    }
  }
  return kWordSize;
}

// A failure of what at record: the reason is the last failed routine's, taken now, where
// it is not given.
Keep Fail(KeepFailure::What what, uint32_t record, uint16_t answer, uint16_t reason = 0) {
  Failed = {what, record, answer, reason != 0 ? reason : LastError()};
  return Keep::kFailed;
}

// Lets the file go: the run's lock first, as DOS asks of a program before it closes.
void Release() {
  UnlockBytes(Progress, kRunLock, 1);
  CloseFile(Progress);
  Progress = 0;
}

// Removes the file, while it is still held where the host allows it (Linux), so that no
// other run opens it in between; DOS removes it only once it is closed. Only the very file
// held: another put in its place since (a link to another file of the board) stays.
void Remove() {
  const bool held = StillNamed(Progress, PathName());
  const bool gone = held && DeleteFile(PathName()) == 0;
  Release();
  if (held && !gone) DeleteFile(PathName());
}

// No mark: past every time of day.
constexpr uint16_t kNoMark = 0xFFFF;
// A mark every 4 seconds (units of 2), the clock looked at once in about 2 (18.2 ticks a
// second).
constexpr uint16_t kMarkUnits = 2;
constexpr uint16_t kMarkLookTicks = 36;
uint16_t Marked = kNoMark;  // the last mark's time of day
uint16_t MarkLooked = 0;    // clock ticks when the time of day was last asked

// How long after then now is, in units of 2 seconds, across midnight.
uint16_t Since(uint16_t now, uint16_t then) {
  return static_cast<uint16_t>((uint32_t{now} + kTimeOfDayUnits - then) % kTimeOfDayUnits);
}

void Mark(uint16_t now) {
  Marked = now;
  MarkLooked = ClockTicks();
  WriteHeldAt(Progress, offsetof(Slot, mark), sizeof Marked, &Marked);
  // Out of DOS's buffers (DOSBox's own among them), where another emulator reads it.
  Commit(Progress);
}

// Whether the file held bears a mark of the last kLiveSeconds seconds.
bool MarkedLive() {
  uint16_t mark = kNoMark;
  if (ReadAt(Progress, offsetof(Slot, mark), sizeof mark, &mark) != sizeof mark) return false;
  return mark < kTimeOfDayUnits && Since(TimeOfDay(), mark) <= kLiveSeconds / 2;
}

// Writes Current, as the newest slot, and puts it on the disk: 0 or the true reason of
// the failure. No other program has the file open, so the write takes no lock.
uint16_t WriteSlot() {
  for (uint16_t i = 0; i < 4; ++i) Current.tag[i] = kTag[i];
  Current.sequence = ++Sequence;
  Current.length = Length;
  Current.records = Records;
  Current.identity = Identity;
  Current.mark = Marked;
  Current.check = CheckOf(Current);
  const uint16_t written = WriteHeldAt(Progress, SlotAt(Sequence), sizeof(Slot), &Current);
  if (AnsweredError(written)) return LastError();
  // Fewer bytes than asked is DOS's way of saying the disk is full.
  if (written != sizeof(Slot)) return kDiskFull;
  Tells = true;
  return Commit(Progress) != 0 ? LastError() : 0;
}

}  // namespace

uint16_t Commit(FileHandle file) {
  const uint16_t error = CommitFile(file);
  return error == kInvalidFunction ? 0 : error;
}

String ProgressPath(uint16_t drive) {
  Path[0] = static_cast<char>('A' + drive);
  return PathName();
}

uint16_t HoldProgress() {
  Created = Tells = false;
  NamedTotal = 0;
  // Told at once where another run holds it; a run that finished may just have removed it.
  const FileHandle held = OpenOwnFile(PathName(), kHoldMode, Created, Owner);
  if (held == -1) {
    const uint16_t reason = LastError();
    return reason == kSharingViolation ? kInProgress : reason;
  }
  Progress = held;
  Marked = kNoMark;
  MarkLooked = ClockTicks();
  const uint16_t locked = LockBytes(Progress, kRunLock, 1);
  // Where DOS has no file sharing nothing is locked: a recent mark tells a live run, and
  // the run marks at once. Elsewhere its lock tells it to the runs it reaches, and its marks
  // (MarkProgress) to the others.
  if (locked == kInvalidFunction) {
    if (!Created && MarkedLive()) {
      CloseFile(Progress);
      Progress = 0;
      return kInProgress;
    }
    Mark(TimeOfDay());
    return 0;
  }
  if (locked == 0) return 0;
  const uint16_t reason = LastError();
  // Held by another run (a DOS emulator's, whose sharing modes never reach this host): it
  // stays as that run has it.
  if (reason == kLockViolation) {
    CloseFile(Progress);
    Progress = 0;
    return kInProgress;
  }
  // DOS removes a file only once it is closed.
  if (Created) {
    Remove();
  } else {
    CloseFile(Progress);
    Progress = 0;
  }
  return reason;
}

Known ReadProgress(FileHandle header, int32_t length) {
  Header = header;
  Length = static_cast<uint32_t>(length);
  IdentifyFile(header, Identity);
  // The newer of the two slots that are whole; a file just made has none.
  int16_t newest = -1;
  Sequence = 0;
  if (Created) return Known::kNothing;
  // A slot that could not be read may be the one in force: taken for none, the run would
  // adjust again what a cut-off run had done.
  bool unread = false;
  for (uint16_t which = 0; which < 2; ++which) {
    const bool whole = ReadSlot(which, unread);
    if (unread) break;
    if (!whole || (newest >= 0 && Current.sequence <= Sequence)) continue;
    newest = static_cast<int16_t>(which);
    Sequence = Current.sequence;
  }
  // Current holds the second slot's bytes: the first read again where it is the newer.
  if (!unread && newest == 0) ReadSlot(0, unread);
  if (unread) {
    Tells = true;  // what it could not say it may say the next time: it stays
    Fail(KeepFailure::kProgress, 0, kWordSize);
    return Known::kUnread;
  }
  if (newest < 0) return Known::kNothing;
  Tells = true;

  // A slot whose numbers do not hang together tells of no run on this file; else what it
  // tells of the run, for the lines. A file the board cut shorter or made longer since is
  // still the same file.
  Cutting = {Current.start, Current.start + Current.count, Current.records, kMixed, 0};
  if (!Agrees(Current)) {
    Cutting.records = 0;
    return Known::kOtherFile;
  }
  bool same = SameIdentity(Identity, Current.identity);
  // The group before left these words, which a copy from before the run does not have;
  // other programs may have changed a few of them since.
  uint16_t matching = 0;
  for (uint16_t i = 0; i < Current.sampled; ++i) {
    uint16_t word;
    const uint32_t record = Current.sampleFrom + static_cast<uint32_t>(i) * Current.sampleStep;
    if (ReadAt(header, WordAt(record), kWordSize, &word) == kWordSize && word == Current.sample[i])
      ++matching;
  }
  if (matching * 2 < Current.sampled) same = false;
  // Another file: its words tell nothing of the group, and may not even be there.
  if (!same) return Known::kOtherFile;

  // The group's records the file still has.
  const uint32_t records = RecordsWithWord(static_cast<int32_t>(Length));
  const uint32_t start = Current.start < records ? Current.start : records;
  const uint16_t count =
      records - start < Current.count ? static_cast<uint16_t>(records - start) : Current.count;
  uint32_t failed = 0;
  uint16_t got = 0;
  const uint16_t answer = ReadWords(start, count, Found, true, got, failed);
  if (answer != kWordSize) {
    Fail(KeepFailure::kReading, failed, answer);
    return Known::kUnread;
  }
  uint16_t changed = 0;
  bool waiting = false;  // a word still to be adjusted came before
  Cutting = {start, start + count, Current.records, start + count, 0};
  for (uint16_t i = 0; i < count; ++i) {
    const uint16_t old = Current.old[i];
    if (Found[i] == old) {
      if (!waiting) Cutting.at = Current.start + i;
      waiting = true;
    } else if (Found[i] == static_cast<uint16_t>(old + 1)) {
      if (waiting) Cutting.at = kMixed;
      Cutting.adjustedEnd = start + i + 1u;
    } else {
      ++changed;
    }
  }
  // Mostly words the run never left: another file.
  if (changed * 2 <= count) return Known::kCutOff;
  Cutting.at = kMixed;  // what the run got to is not known of this file
  return Known::kOtherFile;
}

uint32_t ProgressOwner() {
  return Owner;
}

const CutOff& Cut() {
  return Cutting;
}

void StartProgress(uint32_t first, uint32_t records, bool finishing) {
  Records = records;
  First = NextGroup = GroupStart = first;
  CutEnd = 0;
  if (!finishing) Cutting.adjustedEnd = 0;
  if (!finishing) return;
  First = GroupStart = Cutting.first;
  NextGroup = CutEnd = Cutting.end;
}

void MarkProgress() {
  // The clock's ticks first: the time of day is a DOS call.
  if (Progress == 0 || static_cast<uint16_t>(ClockTicks() - MarkLooked) < kMarkLookTicks) return;
  MarkLooked = ClockTicks();
  const uint16_t now = TimeOfDay();
  if (Since(now, Marked) >= kMarkUnits) Mark(now);
}

Keep KeepProgress(uint32_t record) {
  MarkProgress();
  if (record < CutEnd) {
    const uint16_t i = static_cast<uint16_t>(record - Cutting.first);
    if (Found[i] == Current.old[i]) return Keep::kGoOn;
    if (Found[i] != static_cast<uint16_t>(Current.old[i] + 1)) {
      if (NamedTotal < kNamedShown) NamedRecords[NamedTotal] = record;
      ++NamedTotal;
    }
    return Keep::kSkip;
  }
  if (record != NextGroup) return Keep::kGoOn;

  // The group before is done: on the disk before the progress file says so.
  if (record != First) {
    const uint16_t error = Commit(Header);
    if (error != 0) return Fail(KeepFailure::kHeader, record, error);
  }
  const uint32_t left = Records - record;
  Current.from = First;
  Current.start = record;
  uint32_t failed = 0;
  uint16_t got = 0;
  const uint16_t answer =
      ReadWords(record, static_cast<uint16_t>(left < kGroupRecords ? left : kGroupRecords),
                Current.old, false, got, failed);
  if (answer != kWordSize) return Fail(KeepFailure::kReading, failed, answer);
  Current.count = got;
  for (uint16_t i = Current.count; i < kGroupRecords; ++i) Current.old[i] = 0;
  // The group before: the run's first group has none.
  const uint32_t span = record - GroupStart;
  Current.sampleFrom = GroupStart;
  Current.sampled = static_cast<uint16_t>(span < kSampleWords ? span : kSampleWords);
  Current.sampleStep = Current.sampled == 0 ? 0 : static_cast<uint16_t>(span / Current.sampled);
  for (uint16_t i = 0; i < Current.sampled; ++i) {
    const uint32_t sampled = Current.sampleFrom + static_cast<uint32_t>(i) * Current.sampleStep;
    // A slot without its sample words would be taken for another file's.
    const uint16_t read = ReadAt(Header, WordAt(sampled), kWordSize, &Current.sample[i]);
    if (read != kWordSize) return Fail(KeepFailure::kReading, sampled, read);
  }
  if (const uint16_t error = WriteSlot()) return Fail(KeepFailure::kProgress, record, error, error);
  GroupStart = record;
  NextGroup = record + Current.count;
  CutEnd = 0;
  return Keep::kGoOn;
}

const KeepFailure& Failure() {
  return Failed;
}

uint16_t NamedCount() {
  return NamedTotal;
}

uint32_t Named(uint16_t index) {
  return NamedRecords[index];
}

void FinishProgress() {
  if (Progress != 0) Remove();
}

void LetGoProgress(bool replaced) {
  if (Progress == 0) return;
  if (!Tells || replaced) return Remove();
  Release();
}
