// Failing system calls, through the host's call table: interrupted calls are retried,
// short writes completed, and every other failure becomes the DOS error it stands for.
#include <sys/file.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "drive_tree.h"
#include "holder.h"
#include "host.h"
#include "modes.h"
#include "posix/calls.h"

using namespace sharedfile;

namespace {

using host::posix::kRealSystemCalls;
using host::posix::SystemCall;

// How the faked call behaves: fails the first `failures` calls with `error` (then calls
// the real one), and lets at most `limit` bytes through per write.
struct Fault {
  int failures = 0;
  int error = 0;
  size_t limit = SIZE_MAX;
  int calls = 0;
};
Fault fault;

bool Failing() {
  ++fault.calls;
  if (fault.failures == 0) return false;
  --fault.failures;
  errno = fault.error;
  return true;
}

class PosixFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    fault = Fault();
    tree_.File("DATA.DAT", "0123456789");
    const host::Reply open = host::Open("DATA.DAT", kReadWriteDenyNone);
    ASSERT_FALSE(open.failed);
    handle_ = static_cast<host::Handle>(open.value);
  }
  void TearDown() override {
    SystemCall = kRealSystemCalls;
    host::Close(handle_);
  }
  void FailPwrite(int failures, int error, size_t limit = SIZE_MAX) {
    fault = Fault{failures, error, limit};
    SystemCall.pwrite = [](int fd, const void* buffer, size_t count, off_t offset) -> ssize_t {
      if (Failing()) return -1;
      return kRealSystemCalls.pwrite(fd, buffer, std::min(count, fault.limit), offset);
    };
  }

  DriveTree tree_;
  host::Handle handle_ = 0;
};

TEST_F(PosixFaults, InterruptedCallsAreRetried) {
  FailPwrite(2, EINTR);
  const host::Reply write = host::Write(handle_, 3, "abc");
  EXPECT_FALSE(write.failed);
  EXPECT_EQ(write.value, 3u);
  EXPECT_EQ(fault.calls, 3);

  fault = Fault{3, EINTR};
  SystemCall.fcntl = [](int fd, int command, struct flock* lock) {
    return Failing() ? -1 : kRealSystemCalls.fcntl(fd, command, lock);
  };
  EXPECT_FALSE(host::LockRegion(handle_, 0, 4).failed);
  EXPECT_FALSE(host::UnlockRegion(handle_, 0, 4).failed);
  EXPECT_EQ(tree_.Contents("DATA.DAT"), "abc3456789");
}

TEST_F(PosixFaults, ShortWritesAreCompleted) {
  FailPwrite(0, 0, 3);
  const host::Reply write = host::Write(handle_, 10, "abcdefghij");
  EXPECT_FALSE(write.failed);
  EXPECT_EQ(write.value, 10u);
  EXPECT_EQ(fault.calls, 4);
  EXPECT_EQ(tree_.Contents("DATA.DAT"), "abcdefghij");
}

// A full disk: nothing written is an error; part of it written is DOS's short count, and
// the file pointer moves by what was written.
TEST_F(PosixFaults, DiskFull) {
  FailPwrite(1, ENOSPC);
  const host::Reply none = host::Write(handle_, 4, "abcd");
  EXPECT_TRUE(none.failed);
  EXPECT_EQ(none.value, 39u);
  EXPECT_EQ(host::Seek(handle_, host::kSeekFromCurrent, 0).value, 0u);

  fault = Fault{0, 0, 2};
  SystemCall.pwrite = [](int fd, const void* buffer, size_t count, off_t offset) -> ssize_t {
    if (++fault.calls > 1) {
      errno = ENOSPC;
      return -1;
    }
    return kRealSystemCalls.pwrite(fd, buffer, std::min<size_t>(count, 2), offset);
  };
  const host::Reply part = host::Write(handle_, 4, "abcd");
  EXPECT_FALSE(part.failed);
  EXPECT_EQ(part.value, 2u);
  EXPECT_EQ(host::Seek(handle_, host::kSeekFromCurrent, 0).value, 2u);
  EXPECT_EQ(tree_.Contents("DATA.DAT"), "ab23456789");
}

// A failed read leaves the file pointer where it was.
TEST_F(PosixFaults, ReadErrors) {
  host::Seek(handle_, host::kSeekFromStart, 4);
  fault = Fault{1, EIO};
  SystemCall.pread = [](int fd, void* buffer, size_t count, off_t offset) -> ssize_t {
    return Failing() ? -1 : kRealSystemCalls.pread(fd, buffer, count, offset);
  };
  char buffer[2];
  const host::Reply failed = host::Read(handle_, 2, buffer);
  EXPECT_TRUE(failed.failed);
  EXPECT_EQ(failed.value, 31u);
  EXPECT_EQ(host::Read(handle_, 2, buffer).value, 2u);
  EXPECT_EQ(std::string(buffer, 2), "45");
}

TEST_F(PosixFaults, ErrorCodes) {
  struct {
    int error;
    uint32_t open;      // what Open answers when the file's open call fails so
    uint16_t extended;  // and what 59h tells then
  } const cases[] = {
      {EMFILE, 4, 4},
      {ENFILE, 4, 4},
      // Refused by permissions (write-only, an ACL): access denied, not read-only. EPERM is
      // an immutable or append-only file, which nothing may write: read-only.
      {EACCES, 5, kNoPermission},
      {EPERM, 5, 5},
      {EROFS, 19, 19},
      {ENOENT, 2, 2},
      {ENOTDIR, 3, 3},
      {ELOOP, 3, 3},
      {EIO, 31, 31},
      {ENOMEM, 31, 31},
      {ENAMETOOLONG, kPathTooLong, kPathTooLong},
      // Another program's lease, on its break: in use, not read-only.
      {EAGAIN, 5, kSharingViolation},
  };
  for (const auto& c : cases) {
    fault = Fault{1, c.error};
    // The file is opened from the directory that holds it (the drive root here).
    SystemCall.openat = [](int dir, const char* path, int flags, mode_t mode) {
      return Failing() ? -1 : kRealSystemCalls.openat(dir, path, flags, mode);
    };
    const host::Reply open = host::Open("DATA.DAT", kReadWriteDenyNone);
    EXPECT_TRUE(open.failed) << c.error;
    EXPECT_EQ(open.value, c.open) << c.error;
    EXPECT_EQ(host::ExtendedError(), c.extended) << c.error;
    EXPECT_EQ(open.reason, c.extended) << "taken at the call " << c.error;
  }
  // No handle was used up by the failed opens.
  SystemCall = kRealSystemCalls;
  const host::Reply open = host::Open("DATA.DAT", kReadWriteDenyNone);
  EXPECT_EQ(open.value, 6u);
  host::Close(static_cast<host::Handle>(open.value));

  fault = Fault{1, EIO};
  SystemCall.ftruncate = [](int fd, off_t length) {
    return Failing() ? -1 : kRealSystemCalls.ftruncate(fd, length);
  };
  EXPECT_EQ(host::Write(handle_, 0, nullptr).value, 31u);

  fault = Fault{1, ENOLCK};
  SystemCall.fcntl = [](int fd, int command, struct flock* lock) {
    return command == F_OFD_SETLK && Failing() ? -1 : kRealSystemCalls.fcntl(fd, command, lock);
  };
  EXPECT_EQ(host::LockRegion(handle_, 0, 1).value, 36u);
  EXPECT_EQ(host::UnlockRegion(handle_, 0, 1).value, kLockViolation);  // never locked
}

// Something that holds the file's sharing gate for good (another program's flock) makes an
// open answer 5 at once, after one try: the library's pauses do the waiting, within its
// bound, and never a wait inside the try.
TEST_F(PosixFaults, ASharingGateNeverFreed) {
  fault.calls = 0;
  SystemCall.flock = [](int, int) {
    ++fault.calls;
    errno = EWOULDBLOCK;
    return -1;
  };
  const host::Reply open = host::Open("DATA.DAT", 0x40);
  EXPECT_TRUE(open.failed);
  EXPECT_EQ(open.value, kAccessDenied);
  EXPECT_EQ(fault.calls, 1);
}

// A long run of record writes on a local disk has its write-back begun behind it, never on
// the page just written, and a write-back that cannot be begun is no failure: every write
// lands, and the commit still syncs the file and answers for it.
TEST_F(PosixFaults, AWriteBackBegunBehindTheWritesIsOnlyAdvice) {
  constexpr size_t kRecord = 136, kRecords = 4000;
  tree_.File("BIG.DAT", std::string(kRecord * kRecords, 'x'));
  const host::Reply open = host::Open("BIG.DAT", kReadWriteDenyNone);
  ASSERT_FALSE(open.failed);
  const auto big = static_cast<host::Handle>(open.value);
  static off_t lastWrite;
  static std::vector<std::pair<off_t, off_t>> begun;  // each range and the write before it
  static int syncs;
  begun.clear();
  syncs = 0;
  SystemCall.pwrite = [](int fd, const void* buffer, size_t count, off_t offset) -> ssize_t {
    lastWrite = offset;
    return kRealSystemCalls.pwrite(fd, buffer, count, offset);
  };
  SystemCall.sync_file_range = [](int, off_t offset, off_t length, unsigned) {
    EXPECT_GT(length, 0);
    EXPECT_LE(offset + length, lastWrite / 4096 * 4096);
    begun.push_back({offset, length});
    errno = EIO;
    return -1;
  };
  SystemCall.fdatasync = [](int fd) {
    ++syncs;
    return kRealSystemCalls.fdatasync(fd);
  };
  for (size_t record = 0; record < kRecords; ++record) {
    ASSERT_FALSE(
        host::Seek(big, host::kSeekFromStart, static_cast<int32_t>(record * kRecord)).failed);
    ASSERT_EQ(host::Write(big, 2, "ab").value, 2u) << record;
  }
  EXPECT_GE(begun.size(), 2u);
  EXPECT_FALSE(host::Commit(big).failed);
  EXPECT_EQ(syncs, 1);
  host::Close(big);
  std::string expected(kRecord * kRecords, 'x');
  for (size_t record = 0; record < kRecords; ++record) expected.replace(record * kRecord, 2, "ab");
  EXPECT_EQ(tree_.Contents("BIG.DAT"), expected);
}

// The tick word after a long uptime: 10^6 s is 18206512 ticks, 53040 in the low word (the
// product of nanoseconds and the timer rate no longer fits 64 bits).
TEST_F(PosixFaults, ClockTicksAfterALongUptime) {
  SystemCall.clock_gettime = [](clockid_t, struct timespec* now) {
    *now = {1'000'000, 0};
    return 0;
  };
  EXPECT_EQ(host::ClockTicks(), 53040);
}

}  // namespace
