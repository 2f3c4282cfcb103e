// Records, strings, time stamps and directory listing on the Linux host: what DOS gives,
// on real files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <sharedfile/sharedfile.h>

#include "drive_tree.h"

using namespace sharedfile;

namespace {

String Text(const char* text) {
  return String(text, static_cast<uint16_t>(std::char_traits<char>::length(text)));
}

std::string Field(const NameField& name) {
  return std::string(name.chars, sizeof name.chars);
}

std::string Bytes(size_t length) {
  std::string bytes(length, 0);
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>('A' + i % 26);
  return bytes;
}

class PosixTransfers : public testing::Test {
 protected:
  void SetUp() override {
    tree.File("BBS/R.DAT", Bytes(408));
    handle = OpenFile(Text("BBS\\R.DAT"), 0x42);
    ASSERT_GT(handle, 0);
  }
  void TearDown() override { CloseFile(handle); }
  std::string File() const { return tree.Contents("BBS/R.DAT"); }

  DriveTree tree;
  FileHandle handle = -1;
};

TEST_F(PosixTransfers, RecordsByNumber) {
  char record[136];
  EXPECT_EQ(ReadRecord(handle, 3, 136, record), 136);
  EXPECT_EQ(std::string(record, 136), Bytes(408).substr(272, 136));
  EXPECT_EQ(ReadRecord(handle, 4, 136, record), 0) << "beyond the end";
  WriteRecord(handle, 2, 136, std::string(136, '#').data());
  EXPECT_EQ(File().substr(136, 136), std::string(136, '#'));
  WriteRecord(handle, 4, 0, record);
  EXPECT_EQ(File().size(), 408u) << "a record of no bytes cuts nothing";
}

TEST_F(PosixTransfers, StringsInPlaceAndAtTheEnd) {
  char chars[10];
  std::memset(chars, ' ', sizeof chars);
  EXPECT_EQ(ReadStringAt(handle, 404, StringBuffer(chars, 10)), 4);
  EXPECT_EQ(std::string(chars, 10), Bytes(408).substr(404) + "      ");
  WriteStringAt(handle, 10, Text("HELLO"));
  WriteStringAt(handle, 100, String());
  EXPECT_EQ(AppendString(handle, Text("END")), 3);
  EXPECT_EQ(AppendString(handle, String()), 0);
  const std::string file = File();
  EXPECT_EQ(file.size(), 411u);
  EXPECT_EQ(file.substr(10, 5), "HELLO");
  EXPECT_EQ(file.substr(408), "END");
}

TEST_F(PosixTransfers, TimeStampsRoundTripAtTwoSeconds) {
  const uint16_t time = 20 << 11 | 19 << 5 | 1;  // 20:19:02
  const uint16_t date = 46 << 9 | 12 << 5 | 30;  // 2026-12-30
  SetFileDateTime(handle, time, date);
  uint16_t readTime = 0, readDate = 0;
  GetFileDateTime(handle, readTime, readDate);
  EXPECT_EQ(readTime, time);
  EXPECT_EQ(readDate, date);
  GetFileDateTime(77, readTime, readDate);
  EXPECT_EQ(readTime, 0);
  EXPECT_EQ(readDate, 0);
}

class PosixListing : public testing::Test {
 protected:
  void SetUp() override {
    tree.Dir("BBS");
    tree.File("SUB/ONE.DAT", "1");
    tree.File("SUB/TWO.DAT", "22");
    tree.Dir("SUB/INNER");
  }
  DriveTree tree;
};

TEST_F(PosixListing, ADirectoryIsAnEntryButNoFile) {
  EntryInfo entry;
  SearchInfo info;
  std::memset(&info, 'y', sizeof info);
  EXPECT_EQ(FindEntry(Text("SUB"), entry), kTrue);
  EXPECT_EQ(Field(entry.name), "SUB         ");
  EXPECT_EQ(entry.size, 0u);
  EXPECT_EQ(FindInfo(Text("SUB"), info), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&info), sizeof info), std::string(18, 'y'));
}

TEST_F(PosixListing, ASubdirectoryListsItsDotEntriesFirst) {
  EntryInfo entry;
  std::string listed;
  for (int16_t found = FindEntry(Text("SUB\\*.*"), entry); found == kTrue;
       found = FindEntry(String(), entry)) {
    listed += Field(entry.name) + "/" + std::to_string(entry.size) + " ";
  }
  EXPECT_EQ(listed, ".           /0 ..          /0 INNER       /0 ONE.DAT     /1 TWO.DAT     /2 ");
  EXPECT_EQ(FindEntry(String(), entry), kFalse) << "still none after the last";
}

TEST_F(PosixListing, TheStampIsNeverZero) {
  const FileHandle h = OpenFile(Text("SUB\\ONE.DAT"), 0x42);
  // 2026-12-30 20:19:02: time and date add up to FFFFh.
  const uint16_t date = 46 << 9 | 12 << 5 | 30;
  const uint16_t time = static_cast<uint16_t>(0xFFFF - date);
  SetFileDateTime(h, time, date);
  CloseFile(h);
  SearchInfo info;
  EXPECT_EQ(FindInfo(Text("SUB\\ONE.DAT"), info), 1);
  EXPECT_EQ(info.date, date);
  EXPECT_EQ(info.size, 1u);
}

TEST_F(PosixListing, ASearchBegunByOneMemberIsContinuedByTheOthers) {
  NameField name;
  SearchInfo info;
  EntryInfo entry;
  EXPECT_EQ(FindName(Text("SUB\\*.DAT"), name), kTrue);
  EXPECT_EQ(Field(name), "ONE.DAT     ");
  EXPECT_NE(FindInfo(String(), info), 0);
  EXPECT_EQ(Field(info.name), "TWO.DAT     ");
  EXPECT_EQ(FindEntry(String(), entry), kFalse);
  EXPECT_EQ(FindName(Text("NONE.*"), name), kFalse);
  EXPECT_EQ(FindEntry(Text("NONE.*"), entry), kFalse);
}

}  // namespace
