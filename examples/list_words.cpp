// Lists the word at byte 114 of every record of the board's MESSAGES.HDR, touching nothing:
// the file is opened read-only and denies no one, so the board stays up meanwhile. Run it
// from the folder that holds the board, as the upgrade.
#include <sharedfile/sharedfile.h>
#include <sharedfile/wait.h>

#include <cstdio>

using namespace sharedfile;

namespace {

// Read-only, deny none: other programs may read and write the file as they please.
constexpr uint8_t kListMode = kReadAccess | kShareDenyNone;
constexpr uint16_t kRecordSize = 136;
constexpr uint16_t kWordOffset = 114;
constexpr uint16_t kWordEnd = kWordOffset + 2;
// ReadRecord numbers records with 16 bits.
constexpr int32_t kLastNumbered = 65535;

char HeaderPath[] = "?:\\BBS\\GLOBAL\\SYSTEM\\MESSAGES.HDR";

// Prints the reason for DOS error error in the library's words, or its number.
void PrintReason(uint16_t error) {
  const String words = ReasonWords(error);
  if (words.empty())
    std::fprintf(stderr, "DOS error %u", error);
  else
    std::fprintf(stderr, "%.*s", static_cast<int>(words.length), words.chars);
}

int Fail(const char* what) {
  std::fprintf(stderr, "list_words: %s %s.\n", HeaderPath, what);
  return 1;
}

// The line for what failed, with the true reason of the failure.
int FailWith(const char* what, uint16_t error) {
  std::fprintf(stderr, "list_words: %s %s (", HeaderPath, what);
  PrintReason(error);
  std::fprintf(stderr, ").\n");
  return 1;
}

// Says at the first pause of a call that the listing waits, and for what: the true cause,
// another program having the file open or a lock on the record.
void TellWaiting(uint16_t error, uint16_t seconds) {
  if (seconds != 0) return;
  std::fprintf(stderr, "list_words: waiting: MESSAGES.HDR: ");
  PrintReason(error);
  std::fprintf(stderr, "\n");
}

}  // namespace

int main(int argc, char**) {
  if (argc > 1) {
    std::fprintf(stderr, "usage: list_words (from the folder that holds the board)\n");
    return 2;
  }
  HeaderPath[0] = static_cast<char>('A' + GetDrive());
  const String path(HeaderPath, sizeof HeaderPath - 1);

  // OpenFile makes a missing file: a lister looks first, so that it never does.
  NameField name;
  if (FindName(path, name) == kFalse) {
    const uint16_t error = SearchError();
    return Fail(error == kFileNotFound || error == kPathNotFound || error == kNoMoreFiles
                    ? "not found"
                    : "could not be looked for (a disk error)");
  }
  SetRetryNotice(TellWaiting);
  const FileHandle handle = OpenFile(path, kListMode);
  if (handle == -1) return FailWith("could not be opened for reading", LastError());
  const int32_t length = FileSize(handle, 1);
  if (length < 0) {
    const uint16_t error = LastError();
    CloseFile(handle);
    return FailWith("could not be measured", error);
  }

  // Every record whose word lies wholly inside the file, a last, partial one included.
  const int32_t records = length < kWordEnd ? 0 : (length - kWordEnd) / kRecordSize + 1;
  const int32_t listed = records < kLastNumbered ? records : kLastNumbered;
  uint8_t record[kRecordSize];
  for (int32_t number = 1; number <= listed; ++number) {
    // A count or a DOS error code: only a count that takes in the word is a read.
    const uint16_t answer = ReadRecord(handle, static_cast<uint16_t>(number), kRecordSize, record);
    if (AnsweredError(answer) || answer < kWordEnd) {
      const bool failed = AnsweredError(answer);
      const uint16_t error = LastError();
      CloseFile(handle);
      std::fprintf(stderr, "list_words: could not read record %ld (", static_cast<long>(number));
      if (failed)
        PrintReason(error);
      else
        std::fprintf(stderr, "only %u of its bytes", answer);
      std::fprintf(stderr, ").\n");
      return 1;
    }
    std::printf("record %ld: 0x%04X\n", static_cast<long>(number),
                record[kWordOffset] | record[kWordOffset + 1] << 8);
  }
  CloseFile(handle);
  if (listed < records) {
    std::fprintf(stderr, "list_words: records after %ld are past what a record number reaches.\n",
                 static_cast<long>(kLastNumbered));
    return 1;
  }
  return 0;
}
