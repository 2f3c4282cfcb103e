// Records, strings and time stamps on the Linux host: what DOS gives, on real files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <sharedfile/sharedfile.h>

#include "drive_tree.h"
#include "modes.h"

using namespace sharedfile;

namespace {

std::string Bytes(size_t length) {
  std::string bytes(length, 0);
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>('A' + i % 26);
  return bytes;
}

// The file is 408 bytes, three records of 136, so record 3 is the last and record 4 starts exactly
// at the end. TearDown closes the handle before the member tree is destroyed.
class PosixTransfers : public testing::Test {
 protected:
  void SetUp() override {
    tree.File("BBS/R.DAT", Bytes(408));
    handle = OpenFile(Text("BBS\\R.DAT"), kReadWriteDenyNone);
    ASSERT_GT(handle, 0);
  }
  void TearDown() override { CloseFile(handle); }
  std::string File() const { return tree.Contents("BBS/R.DAT"); }

  DriveTree tree;
  FileHandle handle = -1;
};

TEST_F(PosixTransfers, RecordsByNumber) {
  char record[136];
  // Record n starts at (n - 1) * 136, counted from one: record 3 covers bytes 272 to 407.
  EXPECT_EQ(ReadRecord(handle, uint16_t{3}, 136, record), 136);
  EXPECT_EQ(std::string(record, 136), Bytes(408).substr(272, 136));
  EXPECT_EQ(ReadRecord(handle, uint16_t{4}, 136, record), 0) << "beyond the end";
  WriteRecord(handle, uint16_t{2}, 136, std::string(136, '#').data());
  EXPECT_EQ(File().substr(136, 136), std::string(136, '#'));
  WriteRecord(handle, uint16_t{4}, 0, record);
  EXPECT_EQ(File().size(), 408u) << "a record of no bytes cuts nothing";
}

TEST_F(PosixTransfers, StringsInPlaceAndAtTheEnd) {
  char chars[10];
  std::memset(chars, ' ', sizeof chars);
  // Only bytes 404 to 407 exist, so 4 is the answer and the other six characters keep the spaces
  // set above.
  EXPECT_EQ(ReadStringAt(handle, 404, StringBuffer(chars, 10)), 4);
  EXPECT_EQ(std::string(chars, 10), Bytes(408).substr(404) + "      ");
  WriteStringAt(handle, 10, Text("HELLO"));
  WriteStringAt(handle, 100, String());
  EXPECT_EQ(AppendString(handle, Text("END")), 3);
  EXPECT_EQ(AppendString(handle, String()), 0);
  // Read after both appends: 408 + 3 = 411 bytes, which also shows that the empty write and the
  // empty append changed no length.
  const std::string file = File();
  EXPECT_EQ(file.size(), 411u);
  EXPECT_EQ(file.substr(10, 5), "HELLO");
  EXPECT_EQ(file.substr(408), "END");
}

TEST_F(PosixTransfers, TimeStampsRoundTripAtTwoSeconds) {
  // Seconds are stored halved in the low five bits, so 1 means 2 seconds and an odd second has no
  // stamp of its own. Years count from 1980: 46 is 2026.
  const uint16_t time = 20 << 11 | 19 << 5 | 1;  // 20:19:02
  const uint16_t date = 46 << 9 | 12 << 5 | 30;  // 2026-12-30
  SetFileDateTime(handle, time, date);
  uint16_t readTime = 0, readDate = 0;
  GetFileDateTime(handle, readTime, readDate);
  EXPECT_EQ(readTime, time);
  EXPECT_EQ(readDate, date);
  // 77 is no open handle here. The values left from the call before must be overwritten with
  // zeros, not kept.
  GetFileDateTime(77, readTime, readDate);
  EXPECT_EQ(readTime, 0);
  EXPECT_EQ(readDate, 0);
}

}  // namespace
