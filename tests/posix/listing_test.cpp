// Directory listing on the Linux host: what DOS gives, on real files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <sharedfile/sharedfile.h>

#include "drive_tree.h"
#include "modes.h"

using namespace sharedfile;

namespace {

// All twelve characters, padding blanks included and no terminator looked for, so the tests
// compare the exact fill: "SUB" comes back followed by nine blanks.
std::string Field(const NameField& name) {
  return std::string(name.chars, sizeof name.chars);
}

class PosixListing : public testing::Test {
 protected:
  void SetUp() override {
    tree.Dir("BBS");
    // One byte and two bytes, so that a listed size also shows which file it was taken from.
    tree.File("SUB/ONE.DAT", "1");
    tree.File("SUB/TWO.DAT", "22");
    tree.Dir("SUB/INNER");
  }
  DriveTree tree;
};

TEST_F(PosixListing, ADirectoryIsAnEntryButNoFile) {
  EntryInfo entry;
  SearchInfo info;
  // A fill to recognise: all 18 bytes must still be 'y' after the call that finds no file.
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
  // The pattern starts the search; each later call passes an empty String, which continues it.
  for (int16_t found = FindEntry(Text("SUB\\*.*"), entry); found == kTrue;
       found = FindEntry(String(), entry)) {
    listed += Field(entry.name) + "/" + std::to_string(entry.size) + " ";
  }
  EXPECT_EQ(listed, ".           /0 ..          /0 INNER       /0 ONE.DAT     /1 TWO.DAT     /2 ");
  EXPECT_EQ(FindEntry(String(), entry), kFalse) << "still none after the last";
}

TEST_F(PosixListing, TheStampIsNeverZero) {
  const FileHandle h = OpenFile(Text("SUB\\ONE.DAT"), kReadWriteDenyNone);
  // 2026-12-30 20:19:02: time and date add up to FFFFh.
  const uint16_t date = 46 << 9 | 12 << 5 | 30;
  // 0xFFFF - 0x5D9E = 0xA261, which unpacks to 20:19:02.
  const uint16_t time = static_cast<uint16_t>(0xFFFF - date);
  SetFileDateTime(h, time, date);
  CloseFile(h);
  SearchInfo info;
  // FindInfo answers 0 for no file, so a found file's stamp must differ from 0; for this sum it is
  // 1.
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
  // The result is a stamp that varies with the file's time, so only its being nonzero is checked.
  EXPECT_NE(FindInfo(String(), info), 0);
  EXPECT_EQ(Field(info.name), "TWO.DAT     ");
  EXPECT_EQ(FindEntry(String(), entry), kFalse);
  EXPECT_EQ(FindName(Text("NONE.*"), name), kFalse);
  EXPECT_EQ(FindEntry(Text("NONE.*"), entry), kFalse);
}

}  // namespace
