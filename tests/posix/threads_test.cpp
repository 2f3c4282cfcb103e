// The routines from several threads of one program on the Linux host: each thread with its
// own handles, its own last error and its own search; a handle of another thread, or one a
// forked child inherited, refused. Built again under ThreadSanitizer (threads_under_tsan).
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sharedfile/sharedfile.h>
#include <sharedfile/wait.h>

#include "drive_tree.h"

using namespace sharedfile;

namespace {

constexpr uint8_t kShared = kReadWriteAccess | kShareDenyNone;
constexpr uint32_t kUpdates = 20000;

String Text(const char* text) {
  return String(text, static_cast<uint16_t>(std::strlen(text)));
}

void CountOne(void* bytes, uint16_t, void*) {
  uint32_t value = 0;
  std::memcpy(&value, bytes, sizeof value);
  ++value;
  std::memcpy(bytes, &value, sizeof value);
}

// Opens the counter file and counts kUpdates in it: the updates counted (each UpdateAt
// answered 4).
uint32_t Count() {
  const FileHandle h = OpenFile(Text("COUNTER.DAT"), kShared);
  if (h <= 0) return 0;
  uint32_t done = 0;
  for (uint32_t n = 0; n < kUpdates; ++n) {
    uint8_t bytes[4];
    if (UpdateAt(h, 0, sizeof bytes, bytes, CountOne, nullptr) == sizeof bytes) ++done;
  }
  return CloseFile(h) == 0 ? done : 0;
}

TEST(PosixThreads, TwoThreadsWithTheirOwnHandlesLoseNoUpdate) {
  DriveTree tree;
  tree.File("COUNTER.DAT", std::string(136, '\0'));
  auto other = std::async(std::launch::async, Count);
  const uint32_t mine = Count();
  EXPECT_EQ(mine, kUpdates);
  EXPECT_EQ(other.get(), kUpdates);
  const std::string bytes = tree.Contents("COUNTER.DAT");
  ASSERT_EQ(bytes.size(), 136u);
  uint32_t counted = 0;
  bytes.copy(reinterpret_cast<char*>(&counted), sizeof counted);
  EXPECT_EQ(counted, 2 * kUpdates);
}

// Opens of several threads at once meet each other's sharing modes as two programs' do:
// of four that each open deny-all at the same moment, exactly one has the file.
TEST(PosixThreads, OpensAtOnceMeetEachOthersSharingModes) {
  DriveTree tree;
  tree.File("COUNTER.DAT", "abcd");
  constexpr int kThreads = 4;
  for (int round = 0; round < 20; ++round) {
    std::atomic<int> ready{0}, tried{0};
    // Whether it had the file, and why not.
    auto open = [&] {
      SetRetryLimit(0);
      ++ready;
      while (ready < kThreads) std::this_thread::yield();
      const FileHandle h = OpenFile(Text("COUNTER.DAT"), kReadWriteAccess | kShareDenyAll);
      const uint16_t reason = h > 0 ? 0 : LastError();
      ++tried;
      while (tried < kThreads) std::this_thread::yield();
      if (h > 0) CloseFile(h);
      return std::make_pair(h > 0, reason);
    };
    std::vector<std::future<std::pair<bool, uint16_t>>> threads;
    for (int t = 0; t < kThreads; ++t) threads.push_back(std::async(std::launch::async, open));
    int had = 0;
    for (auto& thread : threads) {
      const auto [opened, reason] = thread.get();
      if (opened) {
        ++had;
      } else {
        EXPECT_EQ(reason, kSharingViolation);
      }
    }
    EXPECT_EQ(had, 1) << "round " << round;
  }
}

// A search and a failure in one thread leave another thread's as they were.
TEST(PosixThreads, EachThreadHasItsOwnLastErrorAndSearch) {
  DriveTree tree;
  for (const char* name : {"A.TXT", "B.TXT", "C.DAT", "D.DAT"}) tree.File(name);
  std::promise<void> begun, othersDone;
  auto other = std::async(std::launch::async, [&] {
    NameField name;
    std::string found;
    EXPECT_EQ(FindName(Text("*.TXT"), name), kTrue);
    found += std::string(name.chars, 5);
    EXPECT_EQ(OpenExisting(Text("NOSUCH.DAT"), kShared), -1);
    begun.set_value();
    othersDone.get_future().wait();
    EXPECT_EQ(LastError(), kFileNotFound);
    EXPECT_EQ(FindName(String(), name), kTrue);
    found += std::string(name.chars, 5);
    EXPECT_EQ(FindName(String(), name), kFalse);
    EXPECT_EQ(SearchError(), kNoMoreFiles);
    return found;
  });
  begun.get_future().wait();
  NameField name;
  EXPECT_EQ(FindName(Text("*.DAT"), name), kTrue);
  uint8_t byte;
  EXPECT_EQ(ReadAt(77, 0, 1, &byte), kInvalidHandle);
  EXPECT_EQ(LastError(), kInvalidHandle);
  othersDone.set_value();
  EXPECT_EQ(other.get(), "A.TXTB.TXT");
  EXPECT_EQ(FindName(String(), name), kTrue);
  EXPECT_EQ(std::string(name.chars, 5), "D.DAT");
}

// A handle is the thread's that opened it: another thread's use of it would move its file
// position and its locks under the owner's feet. Refused, the owner's use goes on.
TEST(PosixThreads, AHandleOfAnotherThreadIsRefused) {
  DriveTree tree;
  tree.File("COUNTER.DAT", "abcd");
  const FileHandle h = OpenFile(Text("COUNTER.DAT"), kShared);
  ASSERT_GT(h, 0);
  std::async(std::launch::async, [h] {
    uint8_t bytes[4];
    const uint16_t answer = ReadAt(h, 0, 4, bytes);
    EXPECT_EQ(answer, kHandleOfAnother);
    EXPECT_TRUE(AnsweredError(answer));
    EXPECT_EQ(LastError(), kHandleOfAnother);
    EXPECT_NE(ReasonWords(kHandleOfAnother).length, 0u);
    EXPECT_EQ(LockBytes(h, 0, 1), kHandleOfAnother);
    EXPECT_EQ(CloseFile(h), kHandleOfAnother);
    // The standard handles are every thread's.
    EXPECT_EQ(WriteAt(1, 0, 0, ""), 0);
  }).get();
  uint8_t bytes[4];
  EXPECT_EQ(ReadAt(h, 0, 4, bytes), 4);
  EXPECT_EQ(CloseFile(h), 0);
}

// A forked child shares its parent's descriptions, and with them its locks and sharing
// marks: its use of an inherited handle is refused, its close lets go of its own copy only,
// and a handle it opens itself is its own, which the parent's lock keeps out.
TEST(PosixThreads, AForkedChildMayNotUseItsParentsHandle) {
  DriveTree tree;
  tree.File("COUNTER.DAT", "abcd");
  const FileHandle h = OpenFile(Text("COUNTER.DAT"), kShared);
  ASSERT_GT(h, 0);
  ASSERT_EQ(LockBytes(h, 0, 2), 0);
  const pid_t child = fork();
  if (child == 0) {
    int failed = 0;
    if (WriteAt(h, 0, 2, "xy") != kHandleOfAnother) failed |= 1;
    if (LockBytes(h, 0, 2) != kHandleOfAnother) failed |= 2;
    if (CloseFile(h) != 0) failed |= 4;
    const FileHandle own = OpenFile(Text("COUNTER.DAT"), kShared);
    if (own <= 0 || LockBytes(own, 0, 2) != kLockViolation) failed |= 8;
    _exit(failed);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "failed checks, as bits";
  EXPECT_EQ(UnlockBytes(h, 0, 2), 0) << "the parent's lock outlived the child's close";
  EXPECT_EQ(tree.Contents("COUNTER.DAT"), "abcd");
  EXPECT_EQ(CloseFile(h), 0);
}

}  // namespace
