// DOS region locks on the Linux host: conflicts between handles, with other processes and
// with classic fcntl locks; how locks bind reads and writes; own overlaps, exact unlocks.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "drive_tree.h"
#include "holder.h"
#include "host.h"
#include "modes.h"
#include "posix/calls.h"

using namespace sharedfile;

namespace {

constexpr uint8_t kReadOnly = 0x40;  // read, deny none

// Another program's open holds the file's sharing gate for a moment, and an open that meets
// it is refused as in use: tried again, as the library's retries would.
host::Handle OpenShared(uint8_t mode = kReadWriteDenyNone) {
  host::Reply reply = host::Open("RECORDS.DAT", mode);
  for (int tries = 0; reply.failed && reply.value == kAccessDenied && tries < 1000; ++tries) {
    usleep(100);
    reply = host::Open("RECORDS.DAT", mode);
  }
  EXPECT_FALSE(reply.failed) << "error " << reply.value;
  return static_cast<host::Handle>(reply.value);
}

uint32_t Lock(host::Handle handle, uint32_t offset, uint32_t length) {
  const host::Reply reply = host::LockRegion(handle, offset, length);
  return reply.failed ? reply.value : 0;
}

uint32_t Unlock(host::Handle handle, uint32_t offset, uint32_t length) {
  const host::Reply reply = host::UnlockRegion(handle, offset, length);
  return reply.failed ? reply.value : 0;
}

class PosixLocks : public ::testing::Test {
 protected:
  void SetUp() override { tree_.File("RECORDS.DAT", std::string(64, '.')); }
  DriveTree tree_;
};

TEST_F(PosixLocks, ConflictBetweenHandlesOfOneProcess) {
  const host::Handle a = OpenShared();
  const host::Handle b = OpenShared();
  ASSERT_EQ(Lock(a, 10, 10), 0u);
  struct {
    uint32_t offset, length, answer;
  } const cases[] = {
      {10, 10, kLockViolation},  // the same region
      {19, 1, kLockViolation},   // its last byte
      {5, 6, kLockViolation},    // its first byte
      {0, 64, kLockViolation},   // around it
      {20, 5, 0},                // just after it
      {5, 5, 0},                 // just before it
  };
  for (const auto& c : cases)
    EXPECT_EQ(Lock(b, c.offset, c.length), c.answer) << c.offset << "+" << c.length;
  host::Close(a);
  host::Close(b);
}

TEST_F(PosixLocks, ConflictWithAnotherProcess) {
  Holder holder([] {
    const host::Reply open = host::Open("RECORDS.DAT", kReadWriteDenyNone);
    return !open.failed && !host::LockRegion(static_cast<host::Handle>(open.value), 10, 10).failed;
  });
  ASSERT_TRUE(holder.holding());
  const host::Handle h = OpenShared();
  EXPECT_EQ(Lock(h, 15, 1), kLockViolation);
  EXPECT_EQ(Lock(h, 20, 1), 0u);
  EXPECT_EQ(holder.Release(), 0);
  // The child's locks went with it.
  EXPECT_EQ(Lock(h, 15, 1), 0u);
  host::Close(h);
}

// Another program that locks with classic fcntl locks (F_SETLK) is seen too, for locks
// and for transfers.
TEST_F(PosixLocks, ConflictWithAClassicFcntlLock) {
  const std::string path = tree_.Path("RECORDS.DAT");
  RangeLockHolder holder(path, 10, 10);
  ASSERT_TRUE(holder.holding());
  const host::Handle h = OpenShared();
  EXPECT_EQ(Lock(h, 12, 2), kLockViolation);
  char buffer[4] = {};
  host::Seek(h, host::kSeekFromStart, 18);
  const host::Reply read = host::Read(h, 4, buffer);
  EXPECT_TRUE(read.failed);
  EXPECT_EQ(read.value, kAccessDenied);
  EXPECT_EQ(holder.Release(), 0);
  EXPECT_EQ(Lock(h, 12, 2), 0u);
  host::Close(h);
}

// Bytes locked through one handle are out of reach of every other handle: the whole
// transfer is refused with 5 as soon as one byte is locked, and nothing moves.
TEST_F(PosixLocks, BindReadsAndWritesOfOtherHandles) {
  const host::Handle owner = OpenShared();
  const host::Handle other = OpenShared();
  ASSERT_EQ(Lock(owner, 10, 10), 0u);
  struct {
    uint32_t position;
    uint16_t count;
    bool refused;
  } const cases[] = {
      {10, 10, true}, {19, 1, true}, {0, 11, true}, {15, 30, true}, {0, 10, false}, {20, 10, false},
  };
  for (const auto& c : cases) {
    char buffer[64];
    std::string(64, '#').copy(buffer, 64);
    host::Seek(other, host::kSeekFromStart, static_cast<int32_t>(c.position));
    const host::Reply read = host::Read(other, c.count, buffer);
    EXPECT_EQ(read.failed, c.refused) << "read at " << c.position;
    if (c.refused) {
      EXPECT_EQ(read.value, kAccessDenied);
      EXPECT_EQ(std::string(buffer, c.count), std::string(c.count, '#'));
    }
    host::Seek(other, host::kSeekFromStart, static_cast<int32_t>(c.position));
    const host::Reply write = host::Write(other, c.count, std::string(64, 'w').data());
    EXPECT_EQ(write.failed, c.refused) << "write at " << c.position;
    if (c.refused) {
      EXPECT_EQ(write.value, kAccessDenied);
    }
  }
  // The owner's bytes are as the owner left them; it reads and writes them itself.
  EXPECT_EQ(tree_.Contents("RECORDS.DAT").substr(10, 10), "..........");
  host::Seek(owner, host::kSeekFromStart, 12);
  const host::Reply ownWrite = host::Write(owner, 3, "own");
  EXPECT_FALSE(ownWrite.failed);
  EXPECT_EQ(ownWrite.value, 3u);
  EXPECT_EQ(tree_.Contents("RECORDS.DAT").substr(10, 10), "..own.....");
  host::Close(owner);
  host::Close(other);
}

TEST_F(PosixLocks, OwnOverlapLengthZeroAndTheFourGigabyteEnd) {
  const host::Handle h = OpenShared();
  ASSERT_EQ(Lock(h, 10, 10), 0u);
  EXPECT_EQ(Lock(h, 10, 10), kLockViolation);
  EXPECT_EQ(Lock(h, 15, 10), kLockViolation);
  EXPECT_EQ(Lock(h, 20, 10), 0u);  // adjacent
  EXPECT_EQ(Lock(h, 40, 0), kLockViolation);
  EXPECT_EQ(Lock(h, 0xFFFFFFF0, 0x20), kLockViolation);  // ends past 4 GiB
  EXPECT_EQ(Lock(h, 0xFFFFFFF0, 0x10), 0u);              // ends at 4 GiB
  EXPECT_EQ(Lock(h, 100, 10), 0u);                       // past the end of the file
  host::Close(h);
}

TEST_F(PosixLocks, UnlockMatchesALockOfThisHandleExactly) {
  const host::Handle h = OpenShared();
  const host::Handle other = OpenShared();
  ASSERT_EQ(Lock(h, 10, 10), 0u);
  EXPECT_EQ(Unlock(h, 10, 5), kLockViolation);   // part of it
  EXPECT_EQ(Unlock(h, 5, 20), kLockViolation);   // more than it
  EXPECT_EQ(Unlock(h, 11, 10), kLockViolation);  // shifted
  EXPECT_EQ(Unlock(other, 10, 10), kLockViolation);
  EXPECT_EQ(Lock(other, 10, 10), kLockViolation);  // still locked
  EXPECT_EQ(Unlock(h, 10, 10), 0u);
  EXPECT_EQ(Unlock(h, 10, 10), kLockViolation);  // not twice
  EXPECT_EQ(Lock(other, 10, 10), 0u);
  host::Close(h);
  host::Close(other);
}

TEST_F(PosixLocks, CloseDropsTheHandlesLocksOnly) {
  const host::Handle a = OpenShared();
  const host::Handle b = OpenShared();
  const host::Handle c = OpenShared();
  ASSERT_EQ(Lock(a, 0, 10), 0u);
  ASSERT_EQ(Lock(b, 10, 10), 0u);
  host::Close(a);
  EXPECT_EQ(Lock(c, 0, 10), 0u);
  EXPECT_EQ(Lock(c, 10, 10), kLockViolation);
  host::Close(b);
  host::Close(c);
}

// A handle of a file it may only read holds a read lock underneath: it must still keep
// every other DOS handle out, and be kept out.
TEST_F(PosixLocks, OnAFileOpenOnlyForReading) {
  tree_.File("RECORDS.DAT", std::string(64, '.'), 0444);
  const host::Handle a = OpenShared(kReadOnly);
  const host::Handle b = OpenShared(kReadOnly);
  ASSERT_EQ(Lock(a, 10, 10), 0u);
  EXPECT_EQ(Lock(b, 15, 1), kLockViolation);
  char buffer[4];
  host::Seek(b, host::kSeekFromStart, 12);
  const host::Reply read = host::Read(b, 4, buffer);
  EXPECT_TRUE(read.failed);
  EXPECT_EQ(read.value, kAccessDenied);
  host::Close(a);
  host::Close(b);
}

TEST_F(PosixLocks, BadHandlesAndDevices) {
  EXPECT_EQ(Lock(9, 0, 1), kInvalidHandle);
  EXPECT_EQ(Unlock(9, 0, 1), kInvalidHandle);
  EXPECT_EQ(Lock(host::kStandardOutput, 0, 1), 1u);  // invalid function on a device
}

// Two programs add one to the same counter five hundred times each, at the same time,
// every time under a lock on its four bytes, read and write inside the lock: no addition
// is lost.
TEST_F(PosixLocks, ExcludeAnotherProgramFromARecordUpdate) {
  tree_.File("RECORDS.DAT", std::string(4, '\0'));
  constexpr uint32_t kAdditions = 500;
  auto addOne = [] {
    const host::Handle h = OpenShared();
    for (uint32_t done = 0; done < kAdditions;) {
      const host::Reply lock = host::LockRegion(h, 0, 4);
      if (lock.failed && lock.value != kLockViolation) return false;
      if (lock.failed) {
        usleep(50);  // the other program has it
        continue;
      }
      uint32_t counter = 0;
      host::Seek(h, host::kSeekFromStart, 0);
      const bool read = host::Read(h, 4, &counter).value == 4;
      ++counter;
      usleep(20);  // time for the other program to get in, were it not locked out
      host::Seek(h, host::kSeekFromStart, 0);
      const bool written = host::Write(h, 4, &counter).value == 4;
      host::UnlockRegion(h, 0, 4);
      if (!read || !written) return false;
      ++done;
    }
    host::Close(h);
    return true;
  };
  // The other program starts adding as soon as it is running, beside this one.
  Holder other([] { return true; }, std::chrono::milliseconds(0), [&] { _exit(addOne() ? 0 : 3); });
  EXPECT_TRUE(addOne());
  EXPECT_EQ(other.Release(), 0);
  const std::string bytes = tree_.Contents("RECORDS.DAT");
  ASSERT_EQ(bytes.size(), 4u);
  uint32_t counter;
  bytes.copy(reinterpret_cast<char*>(&counter), 4);
  EXPECT_EQ(counter, 2 * kAdditions);
}

// A program that dies holding locks and opens lets go of them with its last breath.
TEST_F(PosixLocks, AProgramThatDiesLetsGo) {
  Holder holder([] {
    const host::Reply open = host::Open("RECORDS.DAT", kReadWriteDenyAll);
    return !open.failed && !host::LockRegion(static_cast<host::Handle>(open.value), 0, 8).failed;
  });
  ASSERT_TRUE(holder.holding());
  EXPECT_EQ(host::Open("RECORDS.DAT", kReadWriteDenyNone).value, kAccessDenied);
  holder.Kill();
  const host::Handle h = OpenShared();
  EXPECT_EQ(Lock(h, 0, 8), 0u);
  host::Close(h);
}

}  // namespace
