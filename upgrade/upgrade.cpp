// One run of the header upgrade, start to end.
#include "upgrade.h"

#include "console.h"
#include "sharedfile.h"
#include "status_line.h"

namespace {

// Read/write, compatibility sharing, not inherited by child processes.
constexpr uint8_t kUpdateMode = 0x82;
constexpr uint16_t kWordSize = 2;

constexpr char kHeaderPath[] = ":\\BBS\\GLOBAL\\SYSTEM\\MESSAGES.HDR";

struct HeaderPath {
  char chars[1 + sizeof kHeaderPath - 1];
  String text() const { return String(chars, sizeof chars); }
};

HeaderPath FormPath(uint16_t drive) {
  HeaderPath path;
  path.chars[0] = static_cast<char>('A' + drive);
  for (uint16_t i = 0; i < sizeof kHeaderPath - 1; ++i) path.chars[1 + i] = kHeaderPath[i];
  return path;
}

// Records whose word lies wholly inside a file of this length; a last, partial record
// without a whole word is left alone.
uint32_t RecordsWithWord(int32_t length) {
  if (length < kAdjustedWordOffset + kWordSize) return 0;
  return (static_cast<uint32_t>(length) - kAdjustedWordOffset - kWordSize) / kRecordSize + 1;
}

// The line that says how far the run got: record (counted from 0) failed with answer, the
// records before it were adjusted.
int Stopped(String what, uint32_t record, uint16_t answer, uint32_t records) {
  ClearStatusLine();
  const uint32_t numbers[] = {record + 1, answer, record, records};
  Line line(numbers);
  line.Add("stopped: could not ");
  line.Add(what);
  line.Add(answer < kWordSize ? String(" record # (the file has become shorter)")
                              : " record # (DOS error #)");
  line.numbers = numbers + 2;  // the shorter file's line leaves the error out
  line.Add("; # of # records were adjusted, the rest are unchanged.");
  WriteLine(line.text());
  return kStoppedPartway;
}

}  // namespace

int RunUpgrade() {
  const HeaderPath path = FormPath(GetDrive());
  NameField name;
  if (FindName(path.text(), name) == kFalse) {
    Write(path.text());
    WriteLine(" not found.");
    return kDone;
  }

  WriteLine("Updating MESSAGES.HDR for .12  --  do not run this again");
  WriteLine("this may take a few minutes...");

  StartStatusLine();
  StatusOpening();
  const FileHandle handle = OpenFile(path.text(), kUpdateMode);
  ClearStatusLine();
  const int32_t length = handle == -1 ? -1 : FileSize(handle, 1);
  if (length < 0) {
    if (handle != -1) CloseFile(handle);
    Write(path.text());
    Write(handle == -1 ? String(" could not be opened for update")
                       : ": its length could not be read");
    WriteLine("; nothing was changed.");
    return kNotOpened;
  }

  // One positioned read and one locked write a record, nothing held between them: other
  // programs of the board go on using the file meanwhile.
  const uint32_t records = RecordsWithWord(length);
  uint16_t value = 0;
  for (uint32_t record = 0; record < records; ++record) {
    StatusRecord(record + 1, records);
    const uint32_t word = record * kRecordSize + kAdjustedWordOffset;
    String failed = "read";
    uint16_t answer = ReadAt(handle, word, kWordSize, &value);
    if (answer == kWordSize) {
      value = static_cast<uint16_t>(value + 1);
      failed = "write";
      answer = WriteAt(handle, word, kWordSize, &value);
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
