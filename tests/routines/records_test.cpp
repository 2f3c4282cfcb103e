// Records, strings and time stamps through the routines.
#include <cstring>
#include <string>

#include "scripted_test.h"

using namespace sharedfile;

namespace {

using RecordTest = OpenFileTest;

// Record 0 and records that reach 2 GiB are refused before any DOS call (87).
TEST_F(RecordTest, RecordOffsetsAreCountedFromOneIn16By16Bits) {
  struct {
    uint16_t record, length;
    int32_t offset;  // as the seek receives it; -1: refused, no seek
  } cases[] = {{1, 136, 0},        {3, 136, 272},     {65535, 136, int32_t(65534u * 136)},
               {2, 0, 0},          {0, 136, -1},      {0, 0, -1},
               {65535, 65535, -1}, {32769, 65535, -1}};
  for (const auto& c : cases) {
    dos.log.clear();
    std::vector<uint8_t> buffer(c.length + 1);
    const uint16_t answer = ReadRecord(handle, c.record, c.length, buffer.data());
    if (c.offset < 0) {
      EXPECT_EQ(answer, kInvalidParameter) << c.record;
      EXPECT_TRUE(dos.log.empty()) << c.record;
      EXPECT_EQ(WriteRecord(handle, c.record, c.length == 0 ? 1 : c.length, buffer.data()),
                kInvalidParameter);
      EXPECT_TRUE(dos.log.empty()) << c.record;
    } else {
      EXPECT_EQ(dos.log[0], "Seek " + h + " 0 " + std::to_string(c.offset)) << c.record;
    }
  }
}

TEST_F(RecordTest, ReadRecordThreeOfLength136ReadsBytes272To407) {
  uint8_t record[136] = {};
  EXPECT_EQ(ReadRecord(handle, 3, 136, record), 136);
  EXPECT_EQ(0, std::memcmp(record, file().data() + 272, 136));
  EXPECT_EQ(dos.Count("LockRegion"), 0u);
}

TEST_F(RecordTest, ReadRecordWaitsOutAccessDenied) {
  dos.Fail("Read", 5, 2);
  uint8_t record[136];
  EXPECT_EQ(ReadRecord(handle, 1, 136, record), 136);
  EXPECT_EQ(dos.Count("Read"), 3u);
}

TEST_F(RecordTest, WriteRecordLocksTheRecordAroundTheWrite) {
  const std::vector<uint8_t> record(136, 0xEE);
  WriteRecord(handle, 2, 136, record.data());
  EXPECT_EQ(dos.log,
            (std::vector<std::string>{"Seek " + h + " 0 136", "LockRegion " + h + " 136 136",
                                      "Write " + h + " 136", "UnlockRegion " + h + " 136 136"}));
  EXPECT_EQ(std::vector<uint8_t>(file().begin() + 136, file().begin() + 272), record);
}

TEST_F(RecordTest, WriteRecordOfLengthZeroDoesNothingAtAll) {
  WriteRecord(handle, 2, 0, nullptr);
  EXPECT_TRUE(dos.log.empty());
  EXPECT_EQ(file().size(), 408u);
}

TEST_F(RecordTest, ReadStringAtFillsTheStringInPlace) {
  char chars[10];
  std::memset(chars, ' ', sizeof chars);
  EXPECT_EQ(ReadStringAt(handle, 404, StringBuffer(chars, 10)), 4);
  EXPECT_EQ(std::string(chars, 10), std::string("\x94\x95\x96\x97", 4) + "      ");
}

TEST_F(RecordTest, EmptyStringsSeekButTransferNothing) {
  char none[1] = {'x'};
  EXPECT_EQ(ReadStringAt(handle, 100, StringBuffer(none, 0)), 0);
  WriteStringAt(handle, 100, String());
  EXPECT_EQ(AppendString(handle, String()), 0);
  EXPECT_EQ(dos.Count("Seek"), 3u);
  EXPECT_EQ(dos.Count("Read"), 0u);
  EXPECT_EQ(dos.Count("Write"), 0u);
  EXPECT_EQ(dos.Count("LockRegion"), 0u);
  EXPECT_EQ(file().size(), 408u) << "a zero-byte write would have cut the file";
}

TEST_F(RecordTest, WriteStringAtLocksItsCharacters) {
  WriteStringAt(handle, 10, "HELLO");
  EXPECT_EQ(dos.log,
            (std::vector<std::string>{"Seek " + h + " 0 10", "LockRegion " + h + " 10 5",
                                      "Write " + h + " 5", "UnlockRegion " + h + " 10 5"}));
  EXPECT_EQ(std::string(file().begin() + 10, file().begin() + 15), "HELLO");
}

// Under a lock of the region past the end, to 2 GiB, measured again once the lock is had;
// the write is not repeated, and the answer says where the characters went.
TEST_F(RecordTest, AppendStringWritesAtTheEndOnceUnderALockPastIt) {
  uint32_t start = 0;
  dos.log.clear();
  EXPECT_EQ(AppendString(handle, "END", start), 3);
  EXPECT_EQ(start, 408u);
  EXPECT_EQ(file().size(), 411u);
  EXPECT_EQ(std::string(file().end() - 3, file().end()), "END");
  const std::string region = " 408 " + std::to_string(0x80000000u - 408);
  EXPECT_EQ(dos.log, (std::vector<std::string>{"Seek " + h + " 2 0", "LockRegion " + h + region,
                                               "Seek " + h + " 2 0", "Write " + h + " 3",
                                               "UnlockRegion " + h + region}));
  dos.log.clear();
  dos.Fail("Write", 5);
  start = 7;
  EXPECT_EQ(AppendString(handle, "AGAIN", start), 5) << "the error code";
  EXPECT_EQ(dos.Count("Write"), 1u);
  EXPECT_EQ(start, 7u) << "nowhere";
  EXPECT_EQ(file().size(), 411u);
}

// Another program appended between the measure and the lock: the lock is let go and taken
// again from the new end.
TEST_F(RecordTest, AppendStringGoesAgainFromAnEndThatMoved) {
  const host::Reply at408{false, 408}, at411{false, 411};
  dos.script["Seek"] = {at408, at411, at411, at411};
  uint32_t start = 0;
  EXPECT_EQ(AppendString(handle, "END", start), 3);
  EXPECT_EQ(start, 411u);
  EXPECT_EQ(
      dos.Calls("LockRegion"),
      (std::vector<std::string>{"LockRegion " + h + " 408 " + std::to_string(0x80000000u - 408),
                                "LockRegion " + h + " 411 " + std::to_string(0x80000000u - 411)}));
  EXPECT_EQ(dos.Count("UnlockRegion"), 2u);
}

TEST_F(RecordTest, FileTimeStampsGoThroughAndARefusedCallLeavesZeros) {
  uint16_t time = 1, date = 1;
  GetFileDateTime(handle, time, date);
  EXPECT_EQ(time, 0x6000);
  EXPECT_EQ(date, 0x5A21);
  time = date = 0xFFFF;
  GetFileDateTime(99, time, date);
  EXPECT_EQ(time, 0);
  EXPECT_EQ(date, 0);
  SetFileDateTime(handle, 0x1234, 0x5678);
  EXPECT_EQ(dos.Calls("SetFileTime").back(), "SetFileTime " + h + " 4660 22136");
}

}  // namespace
