// A caller's own mistakes on the Linux host, one row each: every one is answered at once,
// without a single pause, with the DOS error that says what it is, and the file is left as
// it was (or, for a write of 0 bytes, as DOS's meaning of it makes it).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <sharedfile/sharedfile.h>
#include <sharedfile/wait.h>

#include "drive_tree.h"
#include "holder.h"
#include "host.h"

using namespace sharedfile;

namespace {

const std::string kContent(408, '.');

uint16_t Pauses = 0;
void CountPause(uint16_t, uint16_t) {
  ++Pauses;
}

void Unchanged(void*) {}

struct Misuse {
  const char* name;
  uint8_t mode;  // how the file is opened for the call
  std::function<uint16_t(FileHandle)> call;
  uint16_t answer;
  std::string after = kContent;  // the file's bytes after the call
};

void PrintTo(const Misuse& m, std::ostream* os) {
  *os << m.name;
}

class Misuses : public testing::TestWithParam<Misuse> {};

TEST_P(Misuses, AreAnsweredAtOnceWithTheirCode) {
  const Misuse& m = GetParam();
  DriveTree tree;
  tree.File("DATA.DAT", kContent);
  const FileHandle handle = OpenFile("DATA.DAT", m.mode);
  ASSERT_GT(handle, 0);
  Pauses = 0;
  SetRetryNotice(CountPause);
  char buffer[16] = "0123456789";
  const uint16_t answer = m.call(handle);
  EXPECT_EQ(answer, m.answer);
  EXPECT_EQ(AnsweredError(answer), m.answer != 0) << "an error, not a count";
  if (m.answer != 0) {
    EXPECT_EQ(LastError(), m.answer);
  }
  SetRetryNotice(nullptr);
  EXPECT_EQ(Pauses, 0u) << "waited for a mistake no wait mends";
  CloseFile(handle);
  EXPECT_EQ(tree.Contents("DATA.DAT"), m.after);
  (void)buffer;
}

char Bytes[16] = "0123456789";

const Misuse kMisuses[] = {
    {"RecordZeroRead", kReadWriteAccess, [](FileHandle h) { return ReadRecord(h, 0, 136, Bytes); },
     kInvalidParameter},
    {"RecordZeroWritten", kReadWriteAccess,
     [](FileHandle h) { return WriteRecord(h, 0, 4, Bytes); }, kInvalidParameter},
    {"ARecordPast2GiB", kReadWriteAccess,
     [](FileHandle h) { return WriteRecord(h, 40000, 65535, Bytes); }, kInvalidParameter},
    {"APositionDosCannotLock", kReadWriteAccess,
     [](FileHandle h) { return WriteAt(h, 0xFFFFFFFF, 2, Bytes); }, kInvalidParameter},
    {"AWriteFrom2GiB", kReadWriteAccess,
     [](FileHandle h) { return WriteAt(h, 0x80000000, 1, Bytes); }, kInvalidParameter},
    {"AWriteUpTo2GiB", kReadWriteAccess,
     [](FileHandle h) { return WriteAt(h, 0x7FFFFFFF, 1, Bytes); }, kInvalidParameter},
    {"ALengthOf2GiB", kReadWriteAccess,
     [](FileHandle h) { return WriteAt(h, 0x80000000, 0, Bytes); }, kInvalidParameter},
    {"AReadFrom2GiB", kReadWriteAccess,
     [](FileHandle h) { return ReadAt(h, 0xFFFFFFF0, 4, Bytes); }, kInvalidParameter},
    {"AStringPast2GiB", kReadWriteAccess,
     [](FileHandle h) { return WriteStringAt(h, 0x7FFFFFFE, "abc"); }, kInvalidParameter},
    {"AnUpdateWithoutAChange", kReadWriteAccess,
     [](FileHandle h) { return UpdateAt(h, 0, 4, Bytes, static_cast<Change>(nullptr)); },
     kInvalidParameter},
    {"AnUpdateWithoutAChangeOfItsOwn", kReadWriteAccess,
     [](FileHandle h) {
       return UpdateAt(h, 0, 4, Bytes, static_cast<ChangeWithContext>(nullptr), nullptr);
     },
     kInvalidParameter},
    // Nothing to update: nothing read or written, the length kept.
    {"AnUpdateOfNoBytes", kReadWriteAccess,
     [](FileHandle h) { return UpdateAt(h, 100, 0, Bytes, Unchanged); }, 0},
    // DOS's write of 0 bytes sets the length to the position: cut here.
    {"AWriteOfNoBytes", kReadWriteAccess, [](FileHandle h) { return WriteAt(h, 100, 0, Bytes); }, 0,
     std::string(100, '.')},
    {"AReadOnlyHandleWritten", kReadAccess | kShareDenyNone,
     [](FileHandle h) { return WriteAt(h, 0, 4, Bytes); }, kAccessDenied},
    {"AReadOnlyHandleUpdated", kReadAccess | kShareDenyNone,
     [](FileHandle h) { return UpdateAt(h, 0, 4, Bytes, Unchanged); }, kAccessDenied},
    {"AReadOnlyHandleAppendedTo", kReadAccess | kShareDenyNone,
     [](FileHandle h) { return AppendString(h, "abc"); }, kAccessDenied},
    {"AWriteOnlyHandleRead", kWriteAccess | kShareDenyNone,
     [](FileHandle h) { return ReadAt(h, 0, 4, Bytes); }, kAccessDenied},
};

INSTANTIATE_TEST_SUITE_P(Caller, Misuses, testing::ValuesIn(kMisuses),
                         [](const testing::TestParamInfo<Misuse>& info) {
                           return info.param.name;
                         });

// Opens that no wait can let through answer -1 at once: a directory, a file that may not be
// written opened for writing.
TEST(MisusedOpens, AreAnsweredAtOnce) {
  DriveTree tree;
  tree.Dir("BBS");
  tree.File("RO.DAT", "r", 0444);
  Pauses = 0;
  SetRetryNotice(CountPause);
  EXPECT_EQ(OpenFile("BBS", kReadAccess), -1);
  EXPECT_EQ(OpenFile("RO.DAT", kReadWriteAccess), -1);
  SetRetryNotice(nullptr);
  EXPECT_EQ(Pauses, 0u);
  EXPECT_EQ(tree.Contents("RO.DAT"), "r");
}

// Five bytes read short and "access denied" are the same number: only AnsweredError tells.
TEST(Answers, AShortTransferIsNoError) {
  DriveTree tree;
  tree.File("DATA.DAT", kContent);
  const FileHandle reader = OpenFile("DATA.DAT", kReadAccess | kShareDenyNone);
  ASSERT_GT(reader, 0);
  char buffer[10];
  const uint16_t read = ReadAt(reader, 403, 10, buffer);
  EXPECT_EQ(read, 5);
  EXPECT_FALSE(AnsweredError(read));
  const uint16_t written = WriteAt(reader, 0, 10, buffer);
  EXPECT_EQ(written, kAccessDenied);
  EXPECT_TRUE(AnsweredError(written));
  const String words = ReasonWords(LastError());
  EXPECT_EQ(std::string(words.chars, words.length), "access denied");
  // A routine that is no transfer, failing with the number a transfer moved, changes
  // nothing of what the transfer answered.
  const uint16_t moved = ReadAt(reader, 0, kInvalidHandle, buffer);
  EXPECT_EQ(moved, kInvalidHandle);
  EXPECT_EQ(CloseFile(999), kInvalidHandle);
  EXPECT_FALSE(AnsweredError(moved)) << "the close's failure is no transfer's";
  EXPECT_EQ(LastError(), kInvalidHandle);
  CloseFile(reader);
}

// A retry limit of 0: another program's hold is answered at once too, with its reason.
TEST(Answers, ALimitOfNoPausesTriesOnce) {
  DriveTree tree;
  tree.File("DATA.DAT", kContent);
  Holder other([] { return !host::Open("DATA.DAT", kReadWriteAccess | kShareDenyAll).failed; });
  ASSERT_TRUE(other.holding());
  Pauses = 0;
  SetRetryNotice(CountPause);
  SetRetryLimit(0);
  EXPECT_EQ(OpenFile("DATA.DAT", kReadAccess | kShareDenyNone), -1);
  EXPECT_EQ(LastError(), kSharingViolation);
  SetRetryLimit(kRetryLimit);
  SetRetryNotice(nullptr);
  EXPECT_EQ(Pauses, 0u);
  EXPECT_EQ(other.Release(), 0);
}

// A char array is taken up to its first zero: a buffer never adds what lies past its text.
TEST(Strings, FromACharArrayStopAtTheFirstZero) {
  char line[32] = "hello\r\n";
  EXPECT_EQ(String(line).length, 7);
  const char whole[3] = {'a', 'b', 'c'};
  EXPECT_EQ(String(whole).length, 3);
  static_assert(String("abc").length == 3, "a literal without its terminator");
  static_assert(String("").empty(), "an empty literal");

  DriveTree tree;
  tree.File("LOG.TXT", "");
  const FileHandle handle = OpenFile("LOG.TXT", kReadWriteAccess);
  ASSERT_GT(handle, 0);
  EXPECT_EQ(AppendString(handle, line), 7);
  CloseFile(handle);
  EXPECT_EQ(tree.Contents("LOG.TXT"), "hello\r\n");
}

}  // namespace
