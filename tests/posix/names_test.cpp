// Names DOS would cut into another file's name, on the Linux host, one table: every routine
// that takes a name refuses each such name before any call, tells why, and leaves the tree
// exactly as it was: the live file beside it neither opened for appending, cut, made nor
// removed.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include <sharedfile/sharedfile.h>
#include <sharedfile/wait.h>

#include "drive_tree.h"

using namespace sharedfile;

namespace {

uint16_t Pauses = 0;
void CountPause(uint16_t, uint16_t) {
  ++Pauses;
}

// Every file below the top with its bytes, directories as "/".
std::map<std::string, std::string> Snapshot(const DriveTree& tree) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(tree.path())) {
    const std::string relative = std::filesystem::relative(entry.path(), tree.path()).string();
    files[relative] = entry.is_directory() ? "/" : tree.Contents(relative);
  }
  return files;
}

struct BadName {
  const char* what;
  String name;
};

// The live files are MESSAGES.TXT, X and BBS\GLOBAL\LIVE.DAT: each bad name is one that
// DOS would cut into one of them, or that holds or is no name at all.
// 65 characters, which DOS would cut to BBS\GLOBAL\.\.\...\LIVE.DA and create.
std::string Repeated(const std::string& part, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += part;
  return text;
}
const std::string kLongPath = "BBS\\GLOBAL\\" + Repeated(".\\", 23) + "LIVE.DAT";
const BadName kBadNames[] = {
    {"APartPast8", "messages-archive.txt"},
    {"AnExtensionPast3", "MESSAGES.TXTX"},
    {"AFolderPast8", "BBS\\GLOBALFOLDER\\LIVE.DAT"},
    {"APathPast64", String(kLongPath.data(), static_cast<uint16_t>(kLongPath.size()))},
    {"AZeroInside", "X\0.BAK"},
    {"AZeroInsideACountedName", String("X\0.BAK", 6)},
    {"ANullName", String(nullptr, 12)},
};

struct Routine {
  const char* name;
  // The routine's answer, and the reason it gives (LastError, or SearchError for a search).
  std::function<int32_t(String)> call;
  int32_t refused;
  std::function<uint16_t()> reason = LastError;
};

NameField Field;
EntryInfo Entry;
SearchInfo Info;

const Routine kRoutines[] = {
    {"OpenFile", [](String n) { return OpenFile(n, kReadWriteAccess | kShareDenyNone); }, -1},
    {"OpenFileOtherwise", [](String n) { return OpenFile(n, 0x82, 0xC2); }, -1},
    {"OpenExisting", [](String n) { return OpenExisting(n, kReadAccess | kShareDenyNone); }, -1},
    {"OpenOwnFile",
     [](String n) {
       bool created = false;
       return OpenOwnFile(n, kReadWriteAccess | kShareDenyAll, created);
     },
     -1},
    {"DeleteFile", [](String n) { return DeleteFile(n); }, kInvalidName},
    {"FindName", [](String n) { return FindName(n, Field); }, kFalse, SearchError},
    {"FindEntry", [](String n) { return FindEntry(n, Entry); }, kFalse, SearchError},
    {"FindInfo", [](String n) { return static_cast<int32_t>(FindInfo(n, Info)); }, 0, SearchError},
};

struct Row {
  const Routine* routine;
  const BadName* name;
};

void PrintTo(const Row& row, std::ostream* os) {
  *os << row.routine->name << "/" << row.name->what;
}

std::vector<Row> Rows() {
  std::vector<Row> rows;
  for (const Routine& routine : kRoutines)
    for (const BadName& name : kBadNames) rows.push_back({&routine, &name});
  return rows;
}

class NamesDosWouldCut : public testing::TestWithParam<Row> {};

TEST_P(NamesDosWouldCut, AreRefusedBeforeAnyCallAndTouchNothing) {
  const Row& row = GetParam();
  DriveTree tree;
  tree.File("MESSAGES.TXT", "live posts\r\n");
  tree.File("X", "x");
  tree.File("BBS/GLOBAL/LIVE.DAT", "live data");
  const auto before = Snapshot(tree);
  Pauses = 0;
  SetRetryNotice(CountPause);
  EXPECT_EQ(row.routine->call(row.name->name), row.routine->refused);
  EXPECT_EQ(row.routine->reason(), kInvalidName);
  SetRetryNotice(nullptr);
  EXPECT_EQ(Pauses, 0u);
  EXPECT_EQ(Snapshot(tree), before);
}

INSTANTIATE_TEST_SUITE_P(Routines, NamesDosWouldCut, testing::ValuesIn(Rows()),
                         [](const testing::TestParamInfo<Row>& test) {
                           return std::string(test.param.routine->name) + "_" +
                                  test.param.name->what;
                         });

// What DOS takes whole still opens: 8.3 parts, . and .., a path of exactly 64 characters.
TEST(NamesDosTakes, AreOpenedAsEver) {
  DriveTree tree;
  tree.File("BBS/GLOBAL/ABCDEFGH.TXT", "whole");
  const std::string longest =
      "C:\\BBS\\GLOBAL\\" + Repeated(".\\", 14) + "..\\GLOBAL\\ABCDEFGH.TXT";
  ASSERT_EQ(longest.size(), 64u);
  for (const std::string& name : {std::string("bbs/global/abcdefgh.txt"), longest}) {
    const FileHandle handle =
        OpenExisting(String(name.data(), static_cast<uint16_t>(name.size())), kReadAccess);
    EXPECT_GT(handle, 0) << name;
    CloseFile(handle);
  }
}

}  // namespace
