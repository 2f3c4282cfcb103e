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

// The progress file's path on drive (0 = A).
sharedfile::String ProgressPath(uint16_t drive);

// HoldProgress's answer when another run holds the file.
constexpr uint16_t kInProgress = 0xFFFF;

// Where no lock reaches another run (DOS without file sharing: DOSBox, and DOSBox Staging,
// whose locks stay inside one emulator process), a live run is told by time: every run
// marks its progress file with the time of day (TimeOfDay) as it goes, every few seconds
// and at the pauses of its waits, and a run whose lock answers that there is no file
// sharing takes a mark of the last kLiveSeconds seconds, by the clock the mark holds, for
// a live run. A run cut off there is finished by a plain run once that time has passed.
constexpr uint16_t kLiveSeconds = 10;

// Marks the progress file held as live, where the last mark is some seconds old: cheap
// enough for every record and every pause.
void MarkProgress();

// Opens the progress file, or creates it where there is none, and holds it for the run:
// 0; kInProgress; or the DOS error (the true reason) where the folder cannot hold it, or
// where the file there is not the run's own (a link, another user's: ProgressOwner tells
// whose, one that others may write), which is then never written, cut or removed.
uint16_t HoldProgress();
uint32_t ProgressOwner();

// What the progress file knows of the header open on handle, length bytes long.
enum class Known : uint8_t {
  kNothing,    // no run on this file was cut off
  kCutOff,     // a run on it was cut off: Cut() tells where
  kOtherFile,  // a run was cut off on another file: this one was put in its place
  kUnread,     // its words, or the progress file itself, could not be read: Failure() tells
};
Known ReadProgress(sharedfile::FileHandle header, int32_t length);

// The run that was cut off, once ReadProgress has said kCutOff.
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
const CutOff& Cut();

// The run works through records from first (counted from 0) to records - 1; finishing:
// it finishes the cut-off run, from the first record of its last group.
void StartProgress(uint32_t first, uint32_t records, bool finishing);

// Before record: where a group starts, the header is put on the disk (the group before it
// is done) and the group's words go to the progress file. kGoOn; kSkip for a record of the
// cut-off group that needs nothing (adjusted already, or changed by another program, which
// is then named); kFailed, and Failure() tells what failed.
enum class Keep : uint8_t { kGoOn, kSkip, kFailed };
Keep KeepProgress(uint32_t record);

struct KeepFailure {
  // What failed: reading a word of the group (record is the one not read), putting the
  // header on the disk, or writing (reading, for ReadProgress) the progress file.
  enum What : uint8_t { kReading, kHeader, kProgress } what;
  uint32_t record;
  uint16_t answer;  // a read's count or DOS error, or the DOS error
  uint16_t reason;  // the true reason, taken at the failing call
};
const KeepFailure& Failure();

// The records that another program changed while the run was cut off: how many, and the
// first few of them (counted from 0).
constexpr uint16_t kNamedShown = 6;
uint16_t NamedCount();
uint32_t Named(uint16_t index);

// The run is done, its header on the disk and its last line said: the progress file is
// removed.
void FinishProgress();

// The run ends otherwise: the progress file is let go, and removed where it tells nothing.
// replaced: the header is no longer the file the progress file tells of (another program
// renamed a file over it, or removed it), which goes too.
void LetGoProgress(bool replaced = false);

// Puts file on the disk: 0 or the DOS error. A DOS before 3.3 has no commit (1), and
// writes its buffers out only when the file is closed: that is no failure.
uint16_t Commit(sharedfile::FileHandle file);

#endif
