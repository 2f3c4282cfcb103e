// The board's programs at work together, each a real process on the library: posters that
// append messages to a message file none of them has yet (so they create it at once) and
// note where each went, markers that count in the header's records, readers that read
// records under a lock of their own, and the utility run beside them. Every message is
// where its poster was told it went, none over another, every count is kept, every record a
// reader read was whole, and every word the utility adjusts is exactly one more.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sharedfile/sharedfile.h>

#include "board.h"
#include "header_format.h"

using namespace sharedfile;

namespace fs = std::filesystem;

namespace {

constexpr uint16_t kRecords = 100;
constexpr int kPosters = 4;
constexpr int kMessages = 40;
constexpr int kUpdaters = 3;
constexpr int kUpdates = 150;
constexpr int kReaders = 2;
constexpr int kReads = 200;
// A marker's count at the start of a record, and its complement after it: a record read
// whole has both halves of one update.
constexpr uint16_t kCountBytes = 8;

const char kHeader[] = "C:\\BBS\\GLOBAL\\SYSTEM\\MESSAGES.HDR";
const char kMessageFile[] = "C:\\BBS\\GLOBAL\\SYSTEM\\MESSAGES.TXT";
constexpr uint8_t kShared = kReadWriteAccess | kShareDenyNone;

// A poster's message number n: of its own length, so that overlaps show.
std::string Message(int poster, int n) {
  return "poster " + std::to_string(poster) + " message " + std::to_string(n) +
         std::string(static_cast<size_t>(n % 7), '.') + "\r\n";
}

// Appends its messages, noting "start length" of each in its log.
int Post(int poster, const fs::path& log) {
  const FileHandle h = OpenFile(kMessageFile, kShared);
  if (h <= 0) return 10;
  std::FILE* notes = std::fopen(log.c_str(), "w");
  for (int n = 0; n < kMessages; ++n) {
    const std::string text = Message(poster, n);
    uint32_t start = 0;
    const uint16_t answer =
        AppendString(h, String(text.data(), static_cast<uint16_t>(text.size())), start);
    if (AnsweredError(answer) || answer != text.size()) return 11;
    std::fprintf(notes, "%u %zu\n", start, text.size());
    usleep(static_cast<useconds_t>(1000 + 500 * poster));
  }
  std::fclose(notes);
  return CloseFile(h) == 0 ? 0 : 12;
}

// The 32-bit count at the start of a record, one more per update, by the step given, and its
// complement after it.
void Count(void* bytes, uint16_t, void* step) {
  uint32_t value = 0;
  std::memcpy(&value, bytes, sizeof value);
  value += *static_cast<uint32_t*>(step);
  const uint32_t complement = ~value;
  std::memcpy(bytes, &value, sizeof value);
  std::memcpy(static_cast<uint8_t*>(bytes) + sizeof value, &complement, sizeof complement);
}

// Whether a record's count and its complement agree.
bool Whole(const uint8_t* bytes) {
  uint32_t value = 0, complement = 0;
  std::memcpy(&value, bytes, sizeof value);
  std::memcpy(&complement, bytes + sizeof value, sizeof complement);
  return value == ~complement;
}

// Reads records under a lock of its own on the count, waiting for the markers' locks.
int Read(int reader) {
  const FileHandle h = OpenFile(kHeader, kReadAccess | kShareDenyNone);
  if (h <= 0) return 30;
  for (int n = 0; n < kReads; ++n) {
    const uint32_t at = static_cast<uint32_t>((n * 7 + reader) % kRecords) * kRecordSize;
    uint8_t bytes[kCountBytes];
    if (LockBytesWaiting(h, at, kCountBytes) != 0) return 31;
    const bool read = ReadAt(h, at, kCountBytes, bytes) == kCountBytes;
    if (UnlockBytes(h, at, kCountBytes) != 0) return 32;
    if (!read) return 33;
    if (!Whole(bytes)) return 34;
    usleep(300);
  }
  return CloseFile(h) == 0 ? 0 : 35;
}

int Update(int updater) {
  const FileHandle h = OpenFile(kHeader, kShared);
  if (h <= 0) return 20;
  uint32_t step = 1;
  for (int n = 0; n < kUpdates; ++n) {
    const uint32_t record = static_cast<uint32_t>(n * (updater + 1) % kRecords);
    uint8_t bytes[kCountBytes];
    if (UpdateAt(h, record * kRecordSize, kCountBytes, bytes, Count, &step) != kCountBytes)
      return 21;
    usleep(500);
  }
  return CloseFile(h) == 0 ? 0 : 22;
}

TEST(TheBoardAtWork, KeepsEveryMessageAndEveryUpdate) {
  TempTree tree;
  const fs::path system = HeaderIn(tree.root()).parent_path();
  std::vector<uint8_t> header = Records(kRecords * kRecordSize);
  for (size_t r = 0; r < kRecords; ++r) {
    std::memset(&header[r * kRecordSize], 0, 4);
    std::memset(&header[r * kRecordSize + 4], 0xFF, 4);
  }
  WriteFile(system / "MESSAGES.HDR", header);

  std::vector<pid_t> programs;
  auto start = [&](auto work) {
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(tree.root().c_str()) != 0) _exit(1);
      _exit(work());
    }
    programs.push_back(pid);
  };
  for (int p = 0; p < kPosters; ++p)
    start([&, p] { return Post(p, tree.root() / ("POSTER" + std::to_string(p))); });
  for (int u = 0; u < kUpdaters; ++u) start([u] { return Update(u); });
  for (int r = 0; r < kReaders; ++r) start([r] { return Read(r); });

  usleep(20000);
  const RunResult run = RunProgram(UPGRADE_BINARY, {}, tree.root());
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("done."), std::string::npos) << run.out;
  for (const pid_t pid : programs) {
    int status = -1;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }

  // Every message where its poster was told it went; together they make the whole file.
  const std::vector<uint8_t> messages = ReadFile(system / "MESSAGES.TXT");
  size_t total = 0;
  for (int p = 0; p < kPosters; ++p) {
    std::ifstream notes(tree.root() / ("POSTER" + std::to_string(p)));
    uint32_t at = 0;
    size_t length = 0;
    int n = 0;
    for (; notes >> at >> length; ++n) {
      ASSERT_LE(at + length, messages.size());
      EXPECT_EQ(std::string(messages.begin() + static_cast<std::ptrdiff_t>(at),
                            messages.begin() + static_cast<std::ptrdiff_t>(at + length)),
                Message(p, n));
      total += length;
    }
    EXPECT_EQ(n, kMessages) << "poster " << p;
  }
  EXPECT_EQ(total, messages.size()) << "no message over another, nothing between";

  // Every update counted, and every word one more.
  std::vector<uint32_t> expected(kRecords, 0);
  for (int u = 0; u < kUpdaters; ++u)
    for (int n = 0; n < kUpdates; ++n) ++expected[static_cast<size_t>(n * (u + 1) % kRecords)];
  const std::vector<uint8_t> after = ReadFile(system / "MESSAGES.HDR");
  ASSERT_EQ(after.size(), header.size());
  for (size_t r = 0; r < kRecords; ++r) {
    uint32_t counted = 0;
    std::memcpy(&counted, &after[r * kRecordSize], 4);
    EXPECT_EQ(counted, expected[r]) << "record " << r + 1;
    EXPECT_TRUE(Whole(&after[r * kRecordSize])) << "record " << r + 1;
    const size_t word = r * kRecordSize + kAdjustedWordOffset;
    EXPECT_EQ(WordAt(after, word), static_cast<uint16_t>(WordAt(header, word) + 1))
        << "record " << r + 1;
  }
}

}  // namespace
