// The operator's status line, end to end: the real utility on a real board, while another
// process holds a real lock on one record or a real open of the file, with standard output
// and standard error each on a pseudo-terminal or a pipe.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "board.h"
#include "header_format.h"
#include "holder.h"
#include "host.h"
#include "modes.h"
#include "outputs.h"
#include "program.h"
#include "screen.h"

using namespace sharedfile;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kRecords = 200;
constexpr std::size_t kLockedRecord = 17;  // counted from 1, as the utility counts them

const std::string kDoneOutput = std::string(kWarnings) + kDoneLine;

// A board of kRecords records under a fresh temporary folder.
class Board {
 public:
  Board() : before_(Records(kRecords * kRecordSize)) { WriteFile(header(), before_); }

  const fs::path& root() const { return tree_.root(); }
  fs::path header() const { return HeaderIn(root()); }
  uint16_t Word(std::size_t record) const { return WordAt(ReadFile(header()), WordOffset(record)); }

  // Every record's word one more than before, every other byte as it was.
  void ExpectEveryRecordAdjusted() const { EXPECT_EQ(ReadFile(header()), Adjusted(before_)); }

 private:
  TempTree tree_;
  std::vector<uint8_t> before_;
};

// An open for reading and writing that denies every other open, as another DOS program of
// the board makes it.
std::function<bool()> OpenDenyingAll(const Board& board) {
  return [root = board.root()] {
    return chdir(root.c_str()) == 0 &&
           !host::Open("C:\\BBS\\GLOBAL\\SYSTEM\\MESSAGES.HDR", kReadWriteDenyAll).failed;
  };
}

struct Where {
  bool stdoutOnTerminal;
  bool stderrOnTerminal;
  unsigned short columns = 0;  // the terminal's width; 0 when it does not tell
};

struct Output {
  std::string terminal;  // everything written to the pseudo-terminal
  std::string stdoutPipe;
  std::string stderrPipe;
  int status = -1;
};

// Runs the utility in the board with standard output and error where asked, while holder
// (another program of the board) keeps hold of the file: once waiting tells that the run has
// come to what is held, it is held 1.5 s more, so that the run surely meets it and waits,
// then let go.
Output RunUpgrade(const Board& board, Where where, Holder& holder,
                  const std::function<bool(const Output&)>& waiting) {
  StartOptions options;
  options.cwd = board.root();
  options.in = Stream::Null();
  options.out = where.stdoutOnTerminal ? Stream::Terminal() : Stream::Pipe();
  options.err = where.stderrOnTerminal ? Stream::Terminal() : Stream::Pipe();
  options.columns = where.columns;
  Started started = StartProgram(UPGRADE_BINARY, {}, options);

  Output run;
  std::vector<Source> open = {{started.terminal(), &run.terminal},
                              {started.out(), &run.stdoutPipe},
                              {started.err(), &run.stderrPipe}};
  Clock::time_point reached{};
  const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(120);
  ReadToTheEnd(open, giveUp, [&] {
    if (reached == Clock::time_point{} && waiting(run)) reached = Clock::now();
    if (reached != Clock::time_point{} && Clock::now() - reached > std::chrono::milliseconds(1500))
      holder.Release();
  });
  EXPECT_TRUE(open.empty()) << "the run did not end";
  holder.Release();
  run.status = started.Wait();
  return run;
}

// The run under a lock on record kLockedRecord, which it meets once it has adjusted the
// records before it.
Output RunUpgradeMeetingLock(const Board& board, Where where) {
  WordLockHolder holder(board.header(), WordOffset(kLockedRecord));
  EXPECT_TRUE(holder.holding()) << "the child could not lock the record";
  const uint16_t before = board.Word(kLockedRecord - 1);
  return RunUpgrade(board, where, holder,
                    [&](const Output&) { return board.Word(kLockedRecord - 1) != before; });
}

TEST(StatusLineTest, OnTheConsoleTheWaitAndTheProgressAreShownThenCleared) {
  const Board board;
  const Output run = RunUpgradeMeetingLock(board, {false, true});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.stdoutPipe, kDoneOutput);
  EXPECT_NE(run.terminal.find("waiting for record 17: locked by another program (0 s)"),
            std::string::npos)
      << run.terminal;
  // The first look at the clock after a wait of a second or more shows the progress.
  EXPECT_NE(run.terminal.find("record 64 of 200"), std::string::npos) << run.terminal;
  EXPECT_EQ(Screen(run.terminal), std::vector<std::string>{}) << run.terminal;
  board.ExpectEveryRecordAdjusted();
}

TEST(StatusLineTest, OnOneTerminalWithTheRunsLinesOnlyTheLinesRemain) {
  const Board board;
  const Output run = RunUpgradeMeetingLock(board, {true, true});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.terminal.find("waiting for record 17"), std::string::npos) << run.terminal;
  EXPECT_EQ(Joined(Screen(run.terminal)), kDoneOutput) << run.terminal;
  board.ExpectEveryRecordAdjusted();
}

TEST(StatusLineTest, WhenStandardErrorIsNotTheConsoleNothingIsAdded) {
  for (const bool stdoutOnTerminal : {false, true}) {
    SCOPED_TRACE(stdoutOnTerminal ? "standard output on a terminal" : "standard output a pipe");
    const Board board;
    const Output run = RunUpgradeMeetingLock(board, {stdoutOnTerminal, false});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.stderrPipe, "");
    EXPECT_EQ(stdoutOnTerminal ? Joined(Screen(run.terminal)) : run.stdoutPipe, kDoneOutput);
    if (stdoutOnTerminal) {
      EXPECT_EQ(run.terminal.find("waiting"), std::string::npos);
    }
    board.ExpectEveryRecordAdjusted();
  }
}

// Each status line drawn is cut to one less than the terminal's width (80 when it does not
// tell), so that none wraps to a second row the clearing would leave behind.
TEST(StatusLineTest, TheLineFitsTheTerminalsWidth) {
  const struct {
    unsigned short columns;
    std::size_t longest;
  } cases[] = {{0, 79}, {40, 39}, {25, 24}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + " columns");
    const Board board;
    const Output run = RunUpgradeMeetingLock(board, {false, true, c.columns});
    EXPECT_EQ(run.status, 0);
    std::size_t longest = 0, length = 0;
    for (const char ch : run.terminal) {
      length = ch == '\r' || ch == '\n' ? 0 : length + 1;
      longest = std::max(longest, length);
    }
    EXPECT_LE(longest, c.longest) << run.terminal;
    const std::string waiting = "waiting for record 17: locked by another program (0 s)";
    EXPECT_NE(run.terminal.find(waiting.substr(0, c.longest)), std::string::npos) << run.terminal;
    EXPECT_EQ(run.stdoutPipe, kDoneOutput);
    EXPECT_EQ(Screen(run.terminal, c.columns == 0 ? 80 : c.columns), std::vector<std::string>{})
        << run.terminal;
    board.ExpectEveryRecordAdjusted();
  }
}

TEST(StatusLineTest, OnTheConsoleAWaitToOpenIsShownThenCleared) {
  const Board board;
  Holder holder(OpenDenyingAll(board));
  ASSERT_TRUE(holder.holding()) << "the child could not open the file";
  const Output run = RunUpgrade(board, {false, true}, holder, [](const Output& sofar) {
    return sofar.terminal.find("waiting to open") != std::string::npos;
  });
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.stdoutPipe, kDoneOutput);
  EXPECT_NE(run.terminal.find("waiting to open MESSAGES.HDR: in use by another program (0 s)"),
            std::string::npos)
      << run.terminal;
  EXPECT_EQ(Screen(run.terminal), std::vector<std::string>{}) << run.terminal;
  board.ExpectEveryRecordAdjusted();
}

}  // namespace
