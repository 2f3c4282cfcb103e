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

int Stopped(String what, uint32_t record, uint16_t answer, uint32_t adjusted, uint32_t records) {
  ClearStatusLine();
  Write("stopped: could not ");
  Write(what);
  Write(" record ");
  WriteNumber(record + 1);
  if (answer < kWordSize) {
    Write(" (the file has become shorter)");
  } else {
    Write(" (DOS error ");
    WriteNumber(answer);
    Write(")");
  }
  Write("; ");
  WriteNumber(adjusted);
  Write(" of ");
  WriteNumber(records);
  WriteLine(" records were adjusted, the rest are unchanged.");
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
  if (handle == -1) {
    Write(path.text());
    WriteLine(" could not be opened for update; nothing was changed.");
    return kNotOpened;
  }
  const int32_t length = FileSize(handle, 1);
  if (length < 0) {
    CloseFile(handle);
    Write(path.text());
    WriteLine(": its length could not be read; nothing was changed.");
    return kNotOpened;
  }

  // One positioned read and one locked write a record, nothing held between them: other
  // programs of the board go on using the file meanwhile.
  const uint32_t records = RecordsWithWord(length);
  uint16_t value = 0;
  for (uint32_t record = 0; record < records; ++record) {
    StatusRecord(record + 1, records);
    const uint32_t word = record * kRecordSize + kAdjustedWordOffset;
    const uint16_t read = ReadAt(handle, word, kWordSize, &value);
    if (read != kWordSize) {
      CloseFile(handle);
      return Stopped("read", record, read, record, records);
    }
    value = static_cast<uint16_t>(value + 1);
    const uint16_t written = WriteAt(handle, word, kWordSize, &value);
    if (written != kWordSize) {
      CloseFile(handle);
      return Stopped("write", record, written, record, records);
    }
  }

  CloseFile(handle);
  ClearStatusLine();
  WriteLine("done.");
  return kDone;
}
