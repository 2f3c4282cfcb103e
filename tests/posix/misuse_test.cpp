// A caller's own mistakes on the Linux host, one row each: every one is answered at once,
// without a single pause, with the DOS error that says what it is, and the file is left as
// it was (or, for a write of 0 bytes, as DOS's meaning of it makes it).
#include <gtest/gtest.h>

#include <cstring>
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
  uint16_t reason = 0;           // what LastError tells, where it is not the answer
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
    EXPECT_EQ(LastError(), m.reason != 0 ? m.reason : m.answer);
  }
  SetRetryNotice(nullptr);
  EXPECT_EQ(Pauses, 0u) << "waited for a mistake no wait mends";
  CloseFile(handle);
  EXPECT_EQ(tree.Contents("DATA.DAT"), m.after);
  (void)buffer;
}

char Bytes[16] = "0123456789";

const Misuse kMisuses[] = {
    {"RecordZeroRead", kReadWriteAccess,
     [](FileHandle h) { return ReadRecord(h, uint16_t{0}, 136, Bytes); }, kInvalidParameter},
    {"RecordZeroWritten", kReadWriteAccess,
     [](FileHandle h) { return WriteRecord(h, uint16_t{0}, 4, Bytes); }, kInvalidParameter},
    {"ARecordPast2GiB", kReadWriteAccess,
     [](FileHandle h) { return WriteRecord(h, uint16_t{40000}, 65535, Bytes); }, kInvalidParameter},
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
    // No buffer for bytes to move: DOS would take or put them at DS:0.
    {"ANullBufferRead", kReadWriteAccess, [](FileHandle h) { return ReadAt(h, 0, 4, nullptr); },
     kInvalidParameter},
    {"ANullBufferWritten", kReadWriteAccess, [](FileHandle h) { return WriteAt(h, 0, 4, nullptr); },
     kInvalidParameter},
    {"ANullBufferUpdated", kReadWriteAccess,
     [](FileHandle h) { return UpdateAt(h, 0, 4, nullptr, Unchanged); }, kInvalidParameter},
    {"ANullRecordWritten", kReadWriteAccess,
     [](FileHandle h) { return WriteRecord(h, uint16_t{1}, 4, nullptr); }, kInvalidParameter},
    {"ANullStringRead", kReadWriteAccess,
     [](FileHandle h) { return ReadStringAt(h, 0, StringBuffer(nullptr, 4)); }, kInvalidParameter},
    {"ANullStringAppended", kReadWriteAccess,
     [](FileHandle h) { return AppendString(h, String(nullptr, 4)); }, kInvalidParameter},
    // Bytes locked through this very handle: DOS's 33 at once, since no other program will
    // let go of them, and LastError tells whose lock it is.
    {"AWriteInsideItsOwnLock", kReadWriteAccess,
     [](FileHandle h) {
       LockBytes(h, 0, 8);
       return WriteAt(h, 2, 2, Bytes);
     },
     kLockViolation, kContent, kOwnLock},
    {"AnUpdateInsideItsOwnLock", kReadWriteAccess,
     [](FileHandle h) {
       LockBytes(h, 0, 8);
       return UpdateAt(h, 2, 2, Bytes, Unchanged);
     },
     kLockViolation, kContent, kOwnLock},
    // Where the change declines, nothing is written.
    {"AnUpdateDeclined", kReadWriteAccess,
     [](FileHandle h) {
       return UpdateAt(
           h, 0, 4, Bytes, [](void* b, uint16_t, void*) { return static_cast<char*>(b)[0] != '.'; },
           nullptr);
     },
     0},
};

INSTANTIATE_TEST_SUITE_P(Caller, Misuses, testing::ValuesIn(kMisuses),
                         [](const testing::TestParamInfo<Misuse>& test) {
                           return test.param.name;
                         });

// The routines that are no transfers: each answer, and the reason LastError tells, which is
// the true cause and never 0 after a failure; the file as it was.
struct Refusal {
  const char* name;
  std::function<int32_t(FileHandle)> call;
  int32_t answer;
  uint16_t reason;  // kKept: LastError as it was before the call
};

constexpr uint16_t kKept = 0xFFFF;

void PrintTo(const Refusal& r, std::ostream* os) {
  *os << r.name;
}

class Refusals : public testing::TestWithParam<Refusal> {};

TEST_P(Refusals, AnswerAtOnceWithTheirTrueReason) {
  const Refusal& r = GetParam();
  DriveTree tree;
  tree.File("DATA.DAT", kContent);
  const FileHandle handle = OpenFile("DATA.DAT", kReadWriteAccess | kShareDenyNone);
  ASSERT_GT(handle, 0);
  Pauses = 0;
  SetRetryNotice(CountPause);
  const uint16_t before = LastError();
  EXPECT_EQ(r.call(handle), r.answer);
  EXPECT_EQ(LastError(), r.reason == kKept ? before : r.reason);
  SetRetryNotice(nullptr);
  EXPECT_EQ(Pauses, 0u);
  CloseFile(handle);
  EXPECT_EQ(tree.Contents("DATA.DAT"), kContent);
}

const Refusal kRefusals[] = {
    {"ALockOfNoBytes", [](FileHandle h) { return LockBytes(h, 8, 0); }, kInvalidParameter,
     kInvalidParameter},
    {"ALockPast4GiB", [](FileHandle h) { return LockBytes(h, 0xFFFFFFF0, 0x20); },
     kInvalidParameter, kInvalidParameter},
    {"ALockTwiceThroughOneHandle",
     [](FileHandle h) {
       LockBytes(h, 0, 8);
       return LockBytes(h, 4, 8);
     },
     kOwnLock, kOwnLock},
    // An unlock's answer is not LastError's: that keeps the failure before.
    {"AnUnlockOfWhatWasNeverLocked", [](FileHandle h) { return UnlockBytes(h, 0, 8); }, kNotLocked,
     kKept},
    {"AnUnlockOfPartOfALock",
     [](FileHandle h) {
       LockBytes(h, 0, 8);
       return UnlockBytes(h, 0, 4);
     },
     kNotLocked, kKept},
    {"AnUnlockOfNoBytes", [](FileHandle h) { return UnlockBytes(h, 0, 0); }, kInvalidParameter,
     kKept},
    {"AStampOfABadHandle", [](FileHandle) { return SetFileDateTime(999, 0, 0x21); }, kInvalidHandle,
     kInvalidHandle},
    {"AStampSet", [](FileHandle h) { return SetFileDateTime(h, 0, 0x21); }, 0, kKept},
    {"ASizeInUnitsOfNothing", [](FileHandle h) { return FileSize(h, 0); }, -1, kInvalidParameter},
    // OpenFile's failure value given back as a handle.
    {"AReadThroughTheFailureHandle", [](FileHandle) { return ReadAt(-1, 0, 4, Bytes); },
     kInvalidHandle, kInvalidHandle},
    {"ASizeOfTheFailureHandle", [](FileHandle) { return FileSize(-1, 1); }, -1, kInvalidHandle},
    {"ACloseOfTheFailureHandle", [](FileHandle) { return CloseFile(-1); }, kInvalidHandle,
     kInvalidHandle},
    {"AStampOfTheFailureHandle",
     [](FileHandle) {
       uint16_t time = 1, date = 1;
       GetFileDateTime(-1, time, date);
       return time + date;
     },
     0, kInvalidHandle},
    {"AnOpenInAModeDosDoesNotKnow", [](FileHandle) { return OpenFile("DATA.DAT", 0x03); }, -1,
     kInvalidAccess},
    {"AnOpenOfABadModeThatMakesTheFile", [](FileHandle) { return OpenFile("NEW.DAT", 0x08); }, -1,
     kInvalidAccess},
};

INSTANTIATE_TEST_SUITE_P(Caller, Refusals, testing::ValuesIn(kRefusals),
                         [](const testing::TestParamInfo<Refusal>& test) {
                           return test.param.name;
                         });

// Every code the routines answer has words.
TEST(Reasons, EveryCodeHasWords) {
#define SHAREDFILE_HAS_WORDS(name, number, words) EXPECT_FALSE(ReasonWords(name).empty()) << #name;
  SHAREDFILE_ERRORS(SHAREDFILE_HAS_WORDS)
#undef SHAREDFILE_HAS_WORDS
  EXPECT_TRUE(ReasonWords(21).empty()) << "a DOS code the routines never answer";
}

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
  static_assert(String("X\0.BAK").length == 6, "a zero inside a literal is kept, to be refused");
  const char buffer[16] = "X.BAK";
  EXPECT_EQ(String(buffer).length, 5) << "zeros after the text are no part of it";

  DriveTree tree;
  tree.File("LOG.TXT", "");
  const FileHandle handle = OpenFile("LOG.TXT", kReadWriteAccess);
  ASSERT_GT(handle, 0);
  EXPECT_EQ(AppendString(handle, line), 7);
  CloseFile(handle);
  EXPECT_EQ(tree.Contents("LOG.TXT"), "hello\r\n");
}

}  // namespace

namespace {

// A search that found nothing always tells why, by each member of the family: never 0.
TEST(Searches, ThatFindNothingTellWhy) {
  DriveTree tree;
  tree.File("A.TXT", "a");
  tree.File(".HID.TXT", "h");
  tree.Dir("BBS/SUB");
  const struct {
    const char* pattern;
    uint16_t reason;
  } cases[] = {
      {"NOSUCH.TXT", kNoMoreFiles}, {"A.TXT\\*.*", kPathNotFound}, {"NODIR\\X", kPathNotFound},
      {"D:X", kPathNotFound},       {"HID.TXT", kNoMoreFiles},     {"NOSUCHNAME.TXT", kInvalidName},
  };
  NameField name;
  EntryInfo entry;
  SearchInfo info;
  for (const auto& c : cases) {
    const String pattern(c.pattern, static_cast<uint16_t>(std::strlen(c.pattern)));
    EXPECT_EQ(FindName(pattern, name), kFalse) << c.pattern;
    EXPECT_EQ(SearchError(), c.reason) << c.pattern;
    EXPECT_EQ(FindEntry(pattern, entry), kFalse) << c.pattern;
    EXPECT_EQ(SearchError(), c.reason) << c.pattern;
    EXPECT_EQ(FindInfo(pattern, info), 0) << c.pattern;
    EXPECT_EQ(SearchError(), c.reason) << c.pattern;
  }
  // A directory is no normal file; a search continued past its last match.
  EXPECT_EQ(FindName("BBS", name), kFalse);
  EXPECT_EQ(SearchError(), kNoMoreFiles);
  ASSERT_EQ(FindEntry("BBS\\SUB\\*.*", entry), kTrue);
  while (FindEntry(String(), entry) == kTrue) {
  }
  EXPECT_EQ(SearchError(), kNoMoreFiles);
}

}  // namespace
