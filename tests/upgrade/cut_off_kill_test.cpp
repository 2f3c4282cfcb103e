// The real utility killed at random moments on a large board: whenever it dies, the file
// holds a run of adjusted records from the start and the rest untouched, never a torn or
// doubled word, and its length is as it was; and a plain run after it finishes it, every
// word then exactly one more than before the first.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>

#include "board.h"
#include "header_format.h"
#include "program.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kRecords = 200'000;
constexpr int kRounds = 6;

// Every word ends in FFh, so that adjusting it changes both its bytes and half a write
// would show.
std::vector<uint8_t> LargeBoard() {
  std::vector<uint8_t> bytes = Records(kRecords * kRecordSize);
  for (size_t r = 0; r < kRecords; ++r)
    SetWordAt(bytes, r * kRecordSize + kAdjustedWordOffset,
              static_cast<uint16_t>((r & 0xFF) << 8 | 0xFF));
  return bytes;
}

// The utility, its standard output on out or, without it, thrown away.
Started StartUpgrade(const fs::path& cwd, int out = -1) {
  StartOptions options;
  options.cwd = cwd;
  options.out = out >= 0 ? Stream::Descriptor(out) : Stream::Null();
  return StartProgram(UPGRADE_BINARY, {}, options);
}

// How many records from the start are adjusted; fails the test where the file is anything
// but such a run followed by untouched records.
size_t AdjustedPrefix(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after) {
  EXPECT_EQ(after.size(), before.size());
  if (after.size() != before.size()) return 0;
  size_t adjusted = 0;
  bool inPrefix = true;
  size_t wrong = 0;
  for (size_t start = 0; start < before.size(); start += kRecordSize) {
    const uint8_t* was = before.data() + start;
    const uint8_t* is = after.data() + start;
    const size_t rest = kRecordSize - kAdjustedWordOffset - 2;
    if ((std::memcmp(was, is, kAdjustedWordOffset) != 0 ||
         std::memcmp(was + kAdjustedWordOffset + 2, is + kAdjustedWordOffset + 2, rest) != 0) &&
        ++wrong <= 3)
      ADD_FAILURE() << "record " << start / kRecordSize + 1 << ": a byte beside the word changed";
    const uint16_t old = WordAt(before, start + kAdjustedWordOffset);
    const uint16_t now = WordAt(after, start + kAdjustedWordOffset);
    if (inPrefix && now == static_cast<uint16_t>(old + 1)) {
      ++adjusted;
    } else if (now == old) {
      inPrefix = false;
    } else if (++wrong <= 3) {
      ADD_FAILURE() << "record " << start / kRecordSize + 1 << ": word " << std::hex << now
                    << ", was " << old << (inPrefix ? "" : " (after an untouched record)");
    }
  }
  EXPECT_EQ(wrong, 0u);
  return adjusted;
}

// What a run wrote on out, which is closed.
std::string Said(FILE* out) {
  std::string said(4096, '\0');
  std::rewind(out);
  said.resize(std::fread(said.data(), 1, said.size(), out));
  std::fclose(out);
  return said;
}

bool EndsDone(const std::string& said) {
  const std::string done = kDoneLine;
  return said.size() >= done.size() &&
         said.compare(said.size() - done.size(), done.size(), done) == 0;
}

TEST(UpgradeKilled, AtAnyMomentLeavesAdjustedRecordsFirstAndTheRestUntouched) {
  TempTree tree;
  const fs::path header = HeaderIn(tree.root());
  const std::vector<uint8_t> before = LargeBoard();

  // A whole run first: it adjusts every record, and its length sets the range of the kills.
  WriteFile(header, before);
  const auto start = std::chrono::steady_clock::now();
  int status = StartUpgrade(tree.root()).Wait();
  const auto whole = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(AdjustedPrefix(before, ReadFile(header)), kRecords);

  // UPGRADE_KILL_SEED repeats the rounds of a failure.
  const char* given = std::getenv("UPGRADE_KILL_SEED");
  const unsigned seed =
      given != nullptr ? std::strtoul(given, nullptr, 10) : std::random_device()();
  SCOPED_TRACE("UPGRADE_KILL_SEED=" + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<long> at(
      0, std::chrono::duration_cast<std::chrono::microseconds>(whole).count());
  size_t killedPartway = 0;
  for (int round = 0; round < kRounds; ++round) {
    WriteFile(header, before);
    const long delay = at(random);
    SCOPED_TRACE("round " + std::to_string(round) + ", killed after " + std::to_string(delay) +
                 " us");
    FILE* out = std::tmpfile();
    Started run = StartUpgrade(tree.root(), fileno(out));
    std::this_thread::sleep_for(std::chrono::microseconds(delay));
    kill(run.pid(), SIGKILL);
    status = run.Wait();
    const size_t adjusted = AdjustedPrefix(before, ReadFile(header));
    if (adjusted > 0 && adjusted < kRecords) ++killedPartway;
    // Done before the kill came, its progress file gone: a run after it would be a second
    // run. One killed before its "done.", or before the file went, is finished by the next.
    const fs::path progress = header.parent_path() / "UPGRADE.RUN";
    if (WIFEXITED(status) || (EndsDone(Said(out)) && !fs::exists(progress))) continue;

    // A plain run finishes it: where the run had got to, it says so in one line first.
    out = std::tmpfile();
    status = StartUpgrade(tree.root(), fileno(out)).Wait();
    const std::string said = Said(out);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said;
    EXPECT_TRUE(EndsDone(said)) << said;
    if (said.find("cut off") != std::string::npos) {
      EXPECT_NE(said.find("a run on this file was cut off after "), std::string::npos) << said;
    }
    EXPECT_EQ(AdjustedPrefix(before, ReadFile(header)), kRecords) << said;
    EXPECT_FALSE(fs::exists(progress)) << "the progress file goes";
  }
  // Not a test of the machine's speed: only a note when no kill fell inside the walk.
  if (killedPartway == 0) std::printf("no round was killed part-way through the records\n");
}

}  // namespace
