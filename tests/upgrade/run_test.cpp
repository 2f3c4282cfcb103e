// The real utility on temporary boards: what it writes, its status, what it changes on disk,
// and what its arguments ask.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "board.h"

namespace fs = std::filesystem;

namespace {

// The tests compare standard output with this whole text by equality, so one extra or missing byte
// fails them.
const std::string kDoneOutput = std::string(kWarnings) + kDoneLine;
constexpr const char* kNotFound = "C:\\BBS\\GLOBAL\\SYSTEM\\MESSAGES.HDR not found.\r\n";

// GoogleTest builds a new fixture for each test, so each starts on its own temporary tree with no
// header until it writes one.
class UpgradeRun : public testing::Test {
 protected:
  fs::path Header() const { return HeaderIn(tree.root()); }
  // The working directory is a parameter because the utility finds the board from where it is
  // started; the overload below starts it at the board's root.
  RunResult Upgrade(const fs::path& cwd, std::vector<std::string> arguments = {}) {
    return RunProgram(UPGRADE_BINARY, arguments, cwd);
  }
  RunResult Upgrade() { return Upgrade(tree.root()); }

  TempTree tree;
};

TEST_F(UpgradeRun, AdjustsEveryRecordInPlaceAndSaysDone) {
  std::vector<uint8_t> bytes = Records(408);
  // Records are 136 bytes with the word at offset 114, so 114 and 250 (136 + 114) are the words of
  // records 1 and 2 of three. One more must wrap 0xFFFF to 0 and carry 0x7FFF on to 0x8000, with
  // no stop at either limit.
  SetWordAt(bytes, 114, 0xFFFF);
  SetWordAt(bytes, 250, 0x7FFF);
  WriteFile(Header(), bytes);
  const RunResult run = Upgrade();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, kDoneOutput);
  EXPECT_EQ(run.err, "");
  const std::vector<uint8_t> after = ReadFile(Header());
  EXPECT_EQ(after, Adjusted(bytes));
  EXPECT_EQ(WordAt(after, 114), 0x0000);
  EXPECT_EQ(WordAt(after, 250), 0x8000);
}

TEST_F(UpgradeRun, FindsTheBoardFromBelowItAndInAnyLetterCase) {
  const fs::path header = tree.root() / "bbs" / "Global" / "system" / "messages.hdr";
  const std::vector<uint8_t> bytes = Records(272);
  WriteFile(header, bytes);
  fs::create_directories(tree.root() / "bbs" / "Global" / "work");
  // The run starts in a sibling of the header's folder, three levels below the root, so it has to
  // climb before it can follow the path down.
  const RunResult run = Upgrade(tree.root() / "bbs" / "Global" / "work");
  EXPECT_EQ(run.out, kDoneOutput);
  EXPECT_EQ(ReadFile(header), Adjusted(bytes));
}

TEST_F(UpgradeRun, TwoRunsAddTwo) {
  const std::vector<uint8_t> bytes = Records(136 * 5);
  WriteFile(Header(), bytes);
  Upgrade();
  Upgrade();
  // The second run adds to what the first left: nothing in the file marks it as already upgraded.
  EXPECT_EQ(ReadFile(Header()), Adjusted(bytes, 2));
}

TEST_F(UpgradeRun, LeavesAPartialLastRecordAndTheLengthAlone) {
  // A word ends 116 bytes into its record. Thus 115 and 136 + 115 cut the last word in half, 136 +
  // 116 holds it whole in an unfinished record, and 136 * 2 + 3 ends well before it.
  for (size_t length : {0u, 115u, 136u + 115, 136u + 116, 136u * 2 + 3}) {
    WriteFile(Header(), Records(length));
    const RunResult run = Upgrade();
    EXPECT_EQ(run.status, 0) << length;
    EXPECT_EQ(run.out, kDoneOutput) << length;
    // Records is called again for the expected bytes, so it must give the same content each time
    // for one length.
    EXPECT_EQ(ReadFile(Header()), Adjusted(Records(length))) << length;
  }
}

TEST_F(UpgradeRun, WhereThereIsNoNormalFileItSaysNotFoundAndChangesNothing) {
  struct {
    const char* what;
    void (*make)(const fs::path& header);
  } cases[] = {
      {"missing", [](const fs::path& h) { fs::create_directories(h.parent_path()); }},
      {"no board at all", [](const fs::path&) {}},
      {"a directory", [](const fs::path& h) { fs::create_directories(h); }},
      {"a FIFO",
       [](const fs::path& h) {
         fs::create_directories(h.parent_path());
         // Nothing opens the other end, so a run that made a plain blocking read-only open here
         // would hang instead of failing.
         mkfifo(h.c_str(), 0644);
       }},
  };
  for (const auto& c : cases) {
    // Each case gets a board of its own, so a directory or FIFO from one cannot stand in the way
    // of the next.
    TempTree board;
    const fs::path header = HeaderIn(board.root());
    c.make(header);
    const RunResult run = RunProgram(UPGRADE_BINARY, {}, board.root());
    EXPECT_EQ(run.status, 0) << c.what;
    EXPECT_EQ(run.out, kNotFound) << c.what;
    // This holds alike for a missing path, a directory and a FIFO, so one check serves all the
    // cases.
    EXPECT_FALSE(fs::is_regular_file(header)) << c.what << ": nothing created";
  }
}

// Nothing but --from with a record of the file starts the upgrade; a record past the last
// is known only once the file is open, and is refused then with nothing written.
TEST_F(UpgradeRun, ArgumentsNeverStartTheUpgrade) {
  const std::vector<uint8_t> bytes = Records(272);
  WriteFile(Header(), bytes);
  // The file has two records, so many of the malformed values are built around 2: a parser that
  // let one through would find a real record and change the file. 3 is the first number past the
  // end.
  struct {
    std::vector<std::string> arguments;
    int status;
    const char* out;      // how standard output begins
    const char* refused;  // the argument the usage line on standard error names
  } cases[] = {
      {{"--help"}, 0, "Usage: upgrade [--from RECORD]", nullptr},
      {{"--version"}, 0, "upgrade ", nullptr},
      {{"-x"}, 2, "", "-x"},
      {{"C:"}, 2, "", "C:"},
      {{"--help", "now"}, 2, "", "now"},
      {{"--from"}, 2, "", "--from"},
      {{"--from", ""}, 2, "", ""},
      {{"--from", "0"}, 2, "", "0"},
      {{"--from", "000"}, 2, "", "000"},
      {{"--from", "-1"}, 2, "", "-1"},
      {{"--from", "+2"}, 2, "", "+2"},
      {{"--from", "2x"}, 2, "", "2x"},
      {{"--from", "0x2"}, 2, "", "0x2"},
      {{"--from", " 2"}, 2, "", " 2"},
      {{"--from", "4294967298"}, 2, "", "4294967298"},  // 2 again, were it taken modulo 2^32
      {{"--from", "2", "3"}, 2, "", "3"},
      {{"--from", "2", "--help"}, 2, "", "--help"},
      {{"--version", "-x"}, 2, "", "-x"},
      {{"--from=2"}, 2, "", "--from=2"},
      {{"2", "--from"}, 2, "", "2"},
      {{"--from", "3"}, 2, kWarnings, nullptr},
      {{"--from", "99999999"}, 2, kWarnings, nullptr},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const std::string& argument : c.arguments) line += " '" + argument + "'";
    SCOPED_TRACE("upgrade" + line);
    const RunResult run = Upgrade(tree.root(), c.arguments);
    EXPECT_EQ(run.status, c.status);
    // With a start position of 0, rfind can match only at the very beginning, so this is a prefix
    // test.
    EXPECT_EQ(run.out.rfind(c.out, 0), 0u) << run.out;
    if (c.refused) {
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, std::string("upgrade: refused \"") + c.refused +
                             "\": takes only --from RECORD (try --help); nothing was done.\r\n");
    } else if (c.status == 2) {
      // The warnings are already out by the time the record count is known, so this refusal
      // follows them on standard output.
      EXPECT_EQ(run.out, std::string(kWarnings) +
                             "C:\\BBS\\GLOBAL\\SYSTEM\\MESSAGES.HDR has no such record; "
                             "nothing was changed.\r\n");
    }
  }
  // The rows share one file that is not rewritten between them, so a single comparison at the end
  // covers them all.
  EXPECT_EQ(ReadFile(Header()), bytes);
}

TEST_F(UpgradeRun, FromARecordAdjustsItAndEveryOneAfter) {
  const std::vector<uint8_t> bytes = Records(136 * 5);
  WriteFile(Header(), bytes);
  // Records count from 1 and a leading zero is accepted, so 04 leaves the first three alone and
  // adjusts records 4 and 5, whose words lie at 522 and 658.
  const RunResult run = Upgrade(tree.root(), {"--from", "04"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, kDoneOutput);
  EXPECT_EQ(ReadFile(Header()), Adjusted(bytes, 1, 4));
}

}  // namespace
