// The real utility beside another program of the board that rewrites the rest of every
// record while the upgrade walks the file: the upgrade touches nothing but the words, so
// both programs' work is all there afterwards.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>

#include "board.h"
#include "header_format.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kRecords = 100'000;

// What the other program writes over each record, all but the word.
uint8_t Rewritten(size_t record, size_t at) {
  return static_cast<uint8_t>(0xA5 ^ record ^ at);
}

// Rewrites both parts of every record around the word, each under a classic lock of its
// own bytes, as a program of the board does.
void RewriteRecords(const fs::path& header) {
  const int fd = open(header.c_str(), O_RDWR);
  if (fd < 0) _exit(1);
  uint8_t bytes[kRecordSize];
  for (size_t record = 0; record < kRecords; ++record) {
    for (size_t at = 0; at < kRecordSize; ++at) bytes[at] = Rewritten(record, at);
    const off_t start = static_cast<off_t>(record * kRecordSize);
    const struct {
      size_t offset, length;
    } parts[] = {{0, kAdjustedWordOffset},
                 {kAdjustedWordOffset + 2, kRecordSize - kAdjustedWordOffset - 2}};
    for (const auto& part : parts) {
      struct flock lock = {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      lock.l_start = start + static_cast<off_t>(part.offset);
      lock.l_len = static_cast<off_t>(part.length);
      if (fcntl(fd, F_SETLKW, &lock) != 0) _exit(2);
      if (pwrite(fd, bytes + part.offset, part.length, lock.l_start) !=
          static_cast<ssize_t>(part.length))
        _exit(3);
      lock.l_type = F_UNLCK;
      fcntl(fd, F_SETLK, &lock);
    }
  }
  _exit(0);
}

TEST(UpgradeBesideAnotherProgram, BothProgramsWritesAreAllThere) {
  TempTree tree;
  const fs::path header = HeaderIn(tree.root());
  const std::vector<uint8_t> before = Records(kRecords * kRecordSize);
  WriteFile(header, before);

  const pid_t other = fork();
  if (other == 0) RewriteRecords(header);
  const RunResult run = RunProgram(UPGRADE_BINARY, {}, tree.root());
  int status = 0;
  waitpid(other, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other program failed";
  EXPECT_EQ(run.status, 0);

  const std::vector<uint8_t> after = ReadFile(header);
  ASSERT_EQ(after.size(), before.size());
  size_t wrong = 0;
  for (size_t record = 0; record < kRecords && wrong < 3; ++record) {
    const size_t start = record * kRecordSize;
    for (size_t at = 0; at < kRecordSize; ++at) {
      if (at == kAdjustedWordOffset || at == kAdjustedWordOffset + 1) continue;
      if (after[start + at] != Rewritten(record, at)) {
        ADD_FAILURE() << "record " << record + 1 << ": the other program's byte " << at << " lost";
        ++wrong;
        break;
      }
    }
    const uint16_t old = WordAt(before, start + kAdjustedWordOffset);
    if (WordAt(after, start + kAdjustedWordOffset) != static_cast<uint16_t>(old + 1)) {
      ADD_FAILURE() << "record " << record + 1 << ": the word was not adjusted once";
      ++wrong;
    }
  }
}

}  // namespace
