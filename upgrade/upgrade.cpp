// One run of the header upgrade, start to end.
#include "upgrade.h"

#include "console.h"
#include "host.h"
#include "sharedfile.h"
#include "status_line.h"

namespace {

// Read/write, compatibility sharing, not inherited by child processes.
constexpr uint8_t kUpdateMode = 0x82;
constexpr uint16_t kWordSize = 2;

// The header file's path: the current drive's letter goes in front when the run starts.
char HeaderPath[] = "?:\\BBS\\GLOBAL\\SYSTEM\\MESSAGES.HDR";

String FormPath(uint16_t drive) {
  HeaderPath[0] = static_cast<char>('A' + drive);
  return String(HeaderPath, sizeof HeaderPath - 1);
}

// The line for a run that ended before it changed a byte: the path, what went wrong, and
// that the file is as it was.
int Unchanged(String path, String what, int status = kNotOpened) {
  Write(path);
  Write(what);
  WriteLine("; nothing was changed.");
  return status;
}

// Records whose word lies wholly inside a file of this length; a last, partial record
// without a whole word is left alone.
uint32_t RecordsWithWord(int32_t length) {
  if (length < kAdjustedWordOffset + kWordSize) return 0;
  return (static_cast<uint32_t>(length) - kAdjustedWordOffset - kWordSize) / kRecordSize + 1;
}

// What every stop line ends with: how far the run got, counting the records before the one it
// started from as adjusted (by the run it finishes), and what finishes it in turn.
constexpr char kHowFar[] =
    "; # of # records were adjusted, the rest are unchanged; to finish, run: upgrade --from #";

// The line that says how far the run got: record (counted from 0) failed with answer, the
// records before it were adjusted.
int Stopped(String what, uint32_t record, uint16_t answer, uint32_t records) {
  ClearStatusLine();
  const uint32_t numbers[] = {record + 1, answer, record, records, record + 1};
  Line line(numbers);
  line.Add("stopped: could not ");
  line.Add(what);
  // DOS answers a transfer with a count or an error code: fewer than two is a count.
  line.Add(answer < kWordSize ? String(" record # (only # of its 2 bytes)")
                              : " record # (DOS error #)");
  line.Add(kHowFar);
  WriteLine(line.text());
  return kStoppedPartway;
}

// The line for a run asked to stop (a shutdown) before record (counted from 0).
int StoppedOnRequest(uint32_t record, uint32_t records) {
  ClearStatusLine();
  const uint32_t numbers[] = {record + 1, record, records, record + 1};
  Line line(numbers);
  line.Add("stopped: asked to stop before record #");
  line.Add(kHowFar);
  WriteLine(line.text());
  return kStoppedPartway;
}

}  // namespace

int RunUpgrade(uint32_t from) {
  const String path = FormPath(GetDrive());
  NameField name;
  if (FindName(path, name) == kFalse) {
    // Only "no such file" is "not found": a search the disk failed may hide one that is there.
    const uint16_t error = SearchError();
    if (error != host::kFileNotFound && error != host::kPathNotFound && error != host::kNoMoreFiles)
      return Unchanged(path, " could not be looked for (a disk error)");
    Write(path);
    WriteLine(" not found.");
    return kDone;
  }

  Write(
      "Updating MESSAGES.HDR for .12  --  do not run this again\r\n"
      "this may take a few minutes...\r\n");

  StartStatusLine();
  StatusOpening();
  const FileHandle handle = OpenFile(path, kUpdateMode);
  ClearStatusLine();
  if (handle == -1) return Unchanged(path, " could not be opened for update");
  const int32_t length = FileSize(handle, 1);
  if (length < 0) {
    CloseFile(handle);
    return Unchanged(path, ": its length could not be read");
  }

  const uint32_t records = RecordsWithWord(length);
  // Only a record of the file finishes a stopped run; record 1 is the whole of any file.
  if (from > records && from != 1) {
    CloseFile(handle);
    return Unchanged(path, " has no such record", kUsage);
  }

  // One positioned read and one locked write a record, nothing held between them: other
  // programs of the board go on using the file meanwhile.
  uint16_t value = 0;
  for (uint32_t record = from - 1; record < records; ++record) {
    // A stop asked for ends the run between two records.
    if (host::StopRequested()) {
      CloseFile(handle);
      return StoppedOnRequest(record, records);
    }
    StatusRecord(record + 1, records);
    const uint32_t word = record * kRecordSize + kAdjustedWordOffset;
    String failed = "read";
    uint16_t answer = ReadAt(handle, word, kWordSize, &value);
    if (answer == kWordSize) {
      value = static_cast<uint16_t>(value + 1);
      failed = "write";
      answer = WriteAt(handle, word, kWordSize, &value);
      // One byte of the two on disk makes a word that never was: the old one goes back whole.
      if (answer < kWordSize) {
        value = static_cast<uint16_t>(value - 1);
        WriteAt(handle, word, kWordSize, &value);
      }
    }
    if (answer != kWordSize) {
      CloseFile(handle);
      return Stopped(failed, record, answer, records);
    }
  }

  CloseFile(handle);
  ClearStatusLine();
  WriteLine("done.");
  return kDone;
}
