// The run's progress, kept beside the header in UPGRADE.RUN, so that a plain run after one
// that was cut off (a kill, a power cut, a crash, a reboot) finishes it exactly, and a run
// started while another one goes on changes nothing.
//
// The records are adjusted in groups. Before a group is touched, its first record and the
// words of all its records as they are go to the progress file and onto the disk; then the
// group is adjusted, and the header put on the disk; then the next group. So after a cut-off
// run the records before its last group are adjusted and those after it untouched, and in
// the group a word as it was is still to be adjusted, one more is adjusted, and any other
// was changed by another program meanwhile: such a record is named, not guessed.
//
// The file holds two slots, written in turn, each with a sequence number and a check sum:
// one torn by a power cut leaves the other, which was on the disk before the group after it
// was touched, in force. A finished run removes the file once it has said "done.": one cut
// off before that leaves the last group telling that every record is adjusted.
//
// The live run holds the file open denied to others and a lock on one byte of it for the
// whole run: a second run meets one or the other (DOS's sharing modes on one machine, the
// lock where they do not reach, such as between Linux and a DOS emulator) and changes
// nothing.
//
// A file put in the header's place is not taken for it: the slot keeps the header's length,
// its identity where the host has one (Linux: the inode), and a sample of the words
// that the group before left, which a copy from before the run does not have.
#ifndef UPGRADE_PROGRESS_H
#define UPGRADE_PROGRESS_H

#include <stdint.h>

#include <sharedfile/sharedfile.h>
#include <sharedfile/text.h>

#include "header_format.h"

// Records in a group: the progress file and the header go on the disk once a group. On a
// 200,000-record board, against the four calls a record alone, groups of 4,096 (98 syncs)
// cost 5 to 17 per cent, 8,192 (50 syncs) 4 to 11, 16,384 little less, and one sync for
// the whole file 2 to 3. The DOS program keeps two groups' words (32 KiB at 8,192) in its
// one segment beside its stack.
constexpr uint16_t kGroupRecords = 8192;

// The progress file's size: two slots, each 88 bytes and a group's words.
constexpr uint32_t kProgressBytes = 2 * (88 + 2 * uint32_t{kGroupRecords});

// The byte of the progress file locked for the whole run, past both slots: no read or write
// of the file meets it. Low in the file: a DOS emulator that passes locks to Linux (dosemu2
// with its FreeDOS kernel) was seen to place one at 1 GiB at 256 MiB instead.
constexpr uint32_t kRunLock = 0x10000;

// Hold's answer when another run holds the file.
constexpr uint16_t kInProgress = 0xFFFF;

// Where no lock reaches another run (DOS without file sharing: DOSBox, and DOSBox Staging,
// whose locks stay inside one emulator process), a live run is told by time: every run
// marks its progress file with the time of day (TimeOfDay) as it goes, every few seconds
// and at the pauses of its waits, and a run whose lock answers that there is no file
// sharing takes a mark of the last kLiveSeconds seconds, by the clock the mark holds, for
// a live run. A run cut off there is finished by a plain run once that time has passed.
constexpr uint16_t kLiveSeconds = 10;

// What the progress file knows of the header open on handle, length bytes long.
enum class Known : uint8_t {
  kNothing,    // no run on this file was cut off
  kCutOff,     // a run on it was cut off: Cut() tells where
  kOtherFile,  // a run was cut off on another file: this one was put in its place
  kUnread,     // its words, or the progress file itself, could not be read: Failure() tells
};

// The run that was cut off, once Read has said kCutOff.
struct CutOff {
  uint32_t first, end;  // its last group: records first to end - 1, counted from 0
  uint32_t records;     // the records it was working through
  // Where every record before it is adjusted and none from it on (another program's
  // change aside): the record to go on from, counted from 0; kMixed where the group's
  // adjusted records are not all first.
  uint32_t at;
  // While it is being finished: the end of the records of its last group that it adjusted
  // (counted from 0), which the run finishing it skips; 0 otherwise.
  uint32_t adjustedEnd;
};
constexpr uint32_t kMixed = 0xFFFFFFFF;

// Before a record: kGoOn; kSkip for a record of the cut-off group that needs nothing
// (adjusted already, or changed by another program, which is then named); kFailed, and
// Failure() tells what failed.
enum class Keep : uint8_t { kGoOn, kSkip, kFailed };

struct KeepFailure {
  // What failed: reading a word of the group (record is the one not read), putting the
  // header on the disk, or writing (reading, for Read) the progress file.
  enum What : uint8_t { kReading, kHeader, kProgress } what;
  uint32_t record;
  uint16_t answer;  // a read's count or DOS error, or the DOS error
  uint16_t reason;  // the true reason, taken at the failing call
};

// The records that another program changed while the run was cut off: the first few of
// them are named.
constexpr uint16_t kNamedShown = 6;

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
  sharedfile::FileIdentity identity;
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
  // Slot 0's alone: the time of day of the live run's last mark (Mark), written on its own,
  // outside the check.
  uint16_t mark;
};
static_assert(sizeof(Slot) == 86 + 2 * kGroupRecords + 2, "a slot has no padding");
static_assert(2 * sizeof(Slot) == kProgressBytes, "the progress file is two slots");
static_assert(kRunLock >= kProgressBytes, "the run's lock lies past both slots");

// The progress file of one run, held from before the header is opened to the run's end.
// The DOS program has one, outside its stack: its two groups' words take 32 KiB.
class ProgressFile {
 public:
  // The file's path on drive (0 = A).
  sharedfile::String Path(uint16_t drive);

  // Opens the file, or creates it where there is none, and holds it for the run: 0;
  // kInProgress; or the DOS error (the true reason) where the folder cannot hold it, or
  // where the file there is not the run's own (a link, another user's: Owner tells whose,
  // one that others may write), which is then never written, cut or removed.
  uint16_t Hold();
  uint32_t Owner() const { return owner_; }

  Known Read(sharedfile::FileHandle header, int32_t length);
  const CutOff& Cut() const { return cut_; }

  // The run works through records from first (counted from 0) to records - 1; finishing:
  // it finishes the cut-off run, from the first record of its last group.
  void Start(uint32_t first, uint32_t records, bool finishing);

  // Before record: where a group starts, the header is put on the disk (the group before it
  // is done) and the group's words go to the progress file.
  Keep Before(uint32_t record);
  const KeepFailure& Failure() const { return failed_; }

  // Marks the file as live, where the last mark is some seconds old: cheap enough for every
  // record and every pause.
  void Mark();

  uint16_t NamedCount() const { return namedTotal_; }
  uint32_t Named(uint16_t index) const { return named_[index]; }

  // The run is done, its header on the disk and its last line said: the file is removed.
  void Finish();

  // The run ends otherwise: the file is let go, and removed where it tells nothing.
  // replaced: the header is no longer the file the progress file tells of (another program
  // renamed a file over it, or removed it), which goes too.
  void LetGo(bool replaced = false);

 private:
  sharedfile::String Name() const;
  bool ReadSlot(uint16_t which, bool& unread);
  bool SameFile();
  Known Compare(uint32_t records);
  uint16_t ReadOnce(uint32_t position, uint16_t count, void* buffer);
  uint16_t ReadWords(uint32_t first, uint16_t count, uint16_t* words, bool wait, uint16_t& got,
                     uint32_t& failed);
  Keep Fail(KeepFailure::What what, uint32_t record, uint16_t answer, uint16_t reason = 0);
  Keep NextGroup(uint32_t record);
  Keep TakeSample(uint32_t record);
  void MarkNow(uint16_t now);
  bool MarkedLive();
  uint16_t WriteSlot();
  void Release();
  void Remove();

  // The small numbers first, where 16-bit code reaches them with short offsets.
  sharedfile::FileHandle file_ = 0;
  sharedfile::FileHandle header_ = 0;
  bool created_ = false;
  bool tells_ = false;   // the file holds a slot in force: it stays where the run does not finish
  uint16_t marked_ = 0;  // the last mark's time of day
  uint16_t markLooked_ = 0;  // clock ticks when the time of day was last asked
  uint16_t namedTotal_ = 0;
  uint32_t owner_ = 0;  // whose the file is, where it is another user's
  uint32_t length_ = 0;
  uint32_t sequence_ = 0;  // the newest slot's
  uint32_t records_ = 0;
  uint32_t first_ = 0;       // the run's first record
  uint32_t nextGroup_ = 0;   // where the next group starts
  uint32_t groupStart_ = 0;  // where the group under way started
  uint32_t cutEnd_ = 0;      // while the cut-off group is being finished, its end
  uint32_t named_[kNamedShown] = {};
  CutOff cut_ = {};
  KeepFailure failed_ = {};
  sharedfile::FileIdentity identity_ = {};
  Slot current_ = {};                   // the slot in force: as read, or as last written
  uint16_t found_[kGroupRecords] = {};  // the cut-off group's words as the header holds them
  uint8_t piece_[kPieceRecords * kRecordSize] = {};
};

// Puts file on the disk: 0 or the DOS error. A DOS before 3.3 has no commit (1), and
// writes its buffers out only when the file is closed: that is no failure.
uint16_t Commit(sharedfile::FileHandle file);

#endif
