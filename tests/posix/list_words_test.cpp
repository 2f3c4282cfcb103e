// The example lister, the real binary on temporary boards: what it lists, that it changes
// and makes nothing, and how it lives beside the board's other programs.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "board.h"
#include "drive_tree.h"
#include "holder.h"
#include "host.h"
#include "modes.h"

using namespace sharedfile;

namespace fs = std::filesystem;
using std::chrono::milliseconds;

namespace {

constexpr const char* kHeader = "BBS/GLOBAL/SYSTEM/MESSAGES.HDR";

class ListWords : public testing::Test {
 protected:
  fs::path Header() const { return tree.Path(kHeader); }
  RunResult List(std::vector<std::string> arguments = {}) {
    return RunProgram(LIST_WORDS_BINARY, arguments, tree.path());
  }

  DriveTree tree;
};

TEST_F(ListWords, ListsEachRecordsNumberAndWord) {
  std::vector<uint8_t> bytes = Records(136 * 3);
  SetWordAt(bytes, 114, 0xFFFF);
  SetWordAt(bytes, 136 + 114, 0x0000);
  SetWordAt(bytes, 272 + 114, 0x1234);
  WriteFile(Header(), bytes);
  const RunResult run = List();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "record 1: 0xFFFF\nrecord 2: 0x0000\nrecord 3: 0x1234\n");
  EXPECT_EQ(run.err, "");
}

// A last, partial record is listed when its word lies wholly inside the file, as the upgrade
// adjusts it; the file is never changed, whatever its length.
TEST_F(ListWords, ListsTheRecordsWhoseWordIsInTheFileAndChangesNothing) {
  const struct {
    size_t length;
    size_t listed;
  } cases[] = {{0, 0}, {115, 0}, {116, 1}, {136, 1}, {136 + 115, 1}, {136 + 116, 2}, {408, 3}};
  for (const auto& c : cases) {
    const std::vector<uint8_t> bytes = Records(c.length);
    WriteFile(Header(), bytes);
    const RunResult run = List();
    EXPECT_EQ(run.status, 0) << c.length << ": " << run.err;
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), c.listed) << c.length;
    EXPECT_EQ(ReadFile(Header()), bytes) << c.length;
  }
}

// Opened read-only, so a file that may not be written is listed all the same.
TEST_F(ListWords, ListsAReadOnlyFile) {
  std::vector<uint8_t> bytes = Records(136);
  SetWordAt(bytes, 114, 0xBEEF);
  WriteFile(Header(), bytes);
  fs::permissions(Header(), fs::perms::owner_read | fs::perms::group_read);
  const RunResult run = List();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "record 1: 0xBEEF\n");
}

// The library's open makes a file that is not there: the lister must not leave an empty
// header behind where there was none.
TEST_F(ListWords, SaysWhenThereIsNoHeaderAndMakesNone) {
  const struct {
    const char* name;
    void (*lay)(const DriveTree&);
  } cases[] = {
      {"no board", [](const DriveTree&) {}},
      {"the folder without the file", [](const DriveTree& t) { t.Dir("BBS/GLOBAL/SYSTEM"); }},
      {"a folder by the file's name", [](const DriveTree& t) { t.Dir(kHeader); }},
  };
  for (const auto& c : cases) {
    DriveTree board;
    c.lay(board);
    const RunResult run = RunProgram(LIST_WORDS_BINARY, {}, board.path());
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_EQ(run.out, "") << c.name;
    EXPECT_EQ(run.err, "list_words: C:\\BBS\\GLOBAL\\SYSTEM\\MESSAGES.HDR not found.\n") << c.name;
    EXPECT_FALSE(fs::is_regular_file(board.Path(kHeader))) << c.name;
  }
}

TEST_F(ListWords, RefusesArguments) {
  WriteFile(Header(), Records(136));
  const RunResult run = List({"MESSAGES.HDR"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("usage: list_words"), std::string::npos) << run.err;
}

// Record numbers are 16-bit: the records after 65535 are not listed, and the run says so
// instead of ending as if it had listed them all.
TEST_F(ListWords, SaysWhereRecordNumbersEnd) {
  std::vector<uint8_t> bytes(136 * 65536);
  SetWordAt(bytes, 136 * 65534 + 114, 0xCAFE);
  SetWordAt(bytes, 136 * 65535 + 114, 0xDEAD);
  WriteFile(Header(), bytes);
  const RunResult run = List();
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 65535);
  const std::string last = "record 65535: 0xCAFE\n";
  EXPECT_EQ(run.out.substr(run.out.size() - last.size()), last);
  EXPECT_NE(run.err.find("after 65535"), std::string::npos) << run.err;
}

// Another program of the board has the file open for update, denying writes: the lister
// denies no one and asks only to read, so it lists at once.
TEST_F(ListWords, ListsBesideAnotherProgramsUpdate) {
  WriteFile(Header(), Records(272));
  Holder holder([] { return !host::Open("BBS\\GLOBAL\\SYSTEM\\MESSAGES.HDR", 0x22).failed; });
  ASSERT_TRUE(holder.holding());
  const RunResult run = List();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 2);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(holder.Release(), 0);
}

// Another program holds the file to itself, or a lock on a record, for a moment: the lister
// says that it waits, once, and lists every record once it is let in.
TEST_F(ListWords, WaitsOutAnotherProgramAndSaysSo) {
  const struct {
    const char* name;
    bool (*hold)();
    const char* reason;  // the true one, in the library's words
  } cases[] = {
      {"open denying all",
       [] { return !host::Open("BBS\\GLOBAL\\SYSTEM\\MESSAGES.HDR", kReadWriteDenyAll).failed; },
       "in use by another program"},
      {"record 2 locked",
       [] {
         const host::Reply open =
             host::Open("BBS\\GLOBAL\\SYSTEM\\MESSAGES.HDR", kReadWriteDenyNone);
         return !open.failed &&
                !host::LockRegion(static_cast<host::Handle>(open.value), 136 + 114, 2).failed;
       },
       "locked by another program"},
  };
  WriteFile(Header(), Records(408));
  for (const auto& c : cases) {
    Holder holder(c.hold, milliseconds(300));
    ASSERT_TRUE(holder.holding()) << c.name;
    const RunResult run = List();
    EXPECT_EQ(run.status, 0) << c.name;
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 3) << c.name;
    EXPECT_EQ(run.err, std::string("list_words: waiting: MESSAGES.HDR: ") + c.reason + "\n")
        << c.name;
    EXPECT_EQ(holder.Release(), 0) << c.name;
  }
}

}  // namespace
