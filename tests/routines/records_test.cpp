// Record transfers through the routines.
#include <cstring>
#include <string>

#include "scripted_test.h"

using namespace sharedfile;

namespace {

using RecordTest = OpenFileTest;

// Record 0 and records that reach 2 GiB are refused before any DOS call (87).
TEST_F(RecordTest, RecordOffsetsAreCountedFromOneIn16By16Bits) {
  // The offset is (record - 1) * length. Record 32769 of 65535 bytes starts at 2147450880, still
  // below 2 GiB (2147483648), but ends beyond it, so it is the end that decides. A length of 0
  // does not excuse record 0.
  struct {
    uint16_t record, length;
    int32_t offset;  // as the seek receives it; -1: refused, no seek
  } cases[] = {{1, 136, 0},        {3, 136, 272},     {65535, 136, int32_t(65534u * 136)},
               {2, 0, 0},          {0, 136, -1},      {0, 0, -1},
               {65535, 65535, -1}, {32769, 65535, -1}};
  for (const auto& c : cases) {
    dos.log.clear();
    // The extra byte gives the buffer a real address even for length 0.
    std::vector<uint8_t> buffer(c.length + 1);
    const uint16_t answer = ReadRecord(handle, c.record, c.length, buffer.data());
    if (c.offset < 0) {
      EXPECT_EQ(answer, kInvalidParameter) << c.record;
      EXPECT_TRUE(dos.log.empty()) << c.record;
      // A write of length 0 does nothing at all, so 1 stands in for it to reach the check of the
      // record number.
      EXPECT_EQ(WriteRecord(handle, c.record, c.length == 0 ? 1 : c.length, buffer.data()),
                kInvalidParameter);
      EXPECT_TRUE(dos.log.empty()) << c.record;
    } else {
      // Just the first call is compared, as a read may follow the seek.
      EXPECT_EQ(dos.log[0], "Seek " + h + " 0 " + std::to_string(c.offset)) << c.record;
    }
  }
}

TEST_F(RecordTest, ReadRecordThreeOfLength136ReadsBytes272To407) {
  uint8_t record[136] = {};
  EXPECT_EQ(ReadRecord(handle, uint16_t{3}, 136, record), 136);
  EXPECT_EQ(0, std::memcmp(record, file().data() + 272, 136));
  EXPECT_EQ(dos.Count("LockRegion"), 0u);
}

TEST_F(RecordTest, ReadRecordWaitsOutAccessDenied) {
  // Two refusals and then a success make three reads.
  dos.Fail("Read", 5, 2);
  uint8_t record[136];
  EXPECT_EQ(ReadRecord(handle, uint16_t{1}, 136, record), 136);
  EXPECT_EQ(dos.Count("Read"), 3u);
}

TEST_F(RecordTest, WriteRecordLocksTheRecordAroundTheWrite) {
  const std::vector<uint8_t> record(136, 0xEE);
  WriteRecord(handle, uint16_t{2}, 136, record.data());
  // Record 2 starts at (2 - 1) * 136 = 136, and the lock covers the same 136 bytes as the write.
  EXPECT_EQ(dos.log,
            (std::vector<std::string>{"Seek " + h + " 0 136", "LockRegion " + h + " 136 136",
                                      "Write " + h + " 136", "UnlockRegion " + h + " 136 136"}));
  EXPECT_EQ(std::vector<uint8_t>(file().begin() + 136, file().begin() + 272), record);
}

TEST_F(RecordTest, WriteRecordOfLengthZeroDoesNothingAtAll) {
  // The null buffer is never touched. A DOS write of zero bytes would set the file's length to the
  // position, here cutting 408 bytes to 136.
  WriteRecord(handle, uint16_t{2}, 0, nullptr);
  EXPECT_TRUE(dos.log.empty());
  EXPECT_EQ(file().size(), 408u);
}

}  // namespace
