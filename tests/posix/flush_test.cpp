// A description's flush sent from a descriptor table of its own (what a locked write on
// GlusterFS ends with), on a disk of this machine, where a close in the process's own table
// would show as on GlusterFS: it keeps the process's classic locks on the file, keeps no copy
// of the description past the process's close, and a forked child sends its own.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "drive_tree.h"
#include "posix/posix.h"

using sharedfile::host::posix::FlushApart;

namespace {

struct flock Region(short type, off_t offset) {
  struct flock region = {};
  region.l_type = type;
  region.l_whence = SEEK_SET;
  region.l_start = offset;
  region.l_len = 1;
  return region;
}

// The type of lock another process finds on the byte at offset of path (F_UNLCK for none),
// tested classic or on an open file description of its own with command.
short LockSeenElsewhere(const std::string& path, off_t offset, int command) {
  const pid_t child = fork();
  if (child == 0) {
    const int fd = open(path.c_str(), O_RDWR);
    struct flock test = Region(F_WRLCK, offset);
    if (fd < 0 || fcntl(fd, command, &test) != 0) _exit(255);
    _exit(test.l_type);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? static_cast<short>(WEXITSTATUS(status)) : -1;
}

class FlushApartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.File("RECORDS.DAT", std::string(64, '.'));
    fd_ = open(path().c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd_, 0);
  }
  void TearDown() override {
    if (fd_ >= 0) close(fd_);
  }
  std::string path() const { return tree_.Path("RECORDS.DAT"); }

  DriveTree tree_;
  int fd_ = -1;
};

TEST_F(FlushApartTest, KeepsTheProcessesClassicLocksOnTheFile) {
  struct flock classic = Region(F_WRLCK, 0);
  ASSERT_EQ(fcntl(fd_, F_SETLK, &classic), 0);
  for (int flush = 0; flush < 3; ++flush) ASSERT_EQ(FlushApart(fd_), 0);
  EXPECT_EQ(LockSeenElsewhere(path(), 0, F_GETLK), F_WRLCK);
}

// In a child of its own, whose first flush starts the flushing thread while the description
// is open: neither the thread's copy of it nor the one passed to it outlives its close.
TEST_F(FlushApartTest, KeepsNoCopyOfTheDescriptionPastItsClose) {
  const pid_t child = fork();
  if (child == 0) {
    const int mine = open(path().c_str(), O_RDWR);
    struct flock own = Region(F_WRLCK, 8);
    if (mine < 0 || fcntl(mine, F_OFD_SETLK, &own) != 0 || FlushApart(mine) != 0) _exit(1);
    if (LockSeenElsewhere(path(), 8, F_OFD_GETLK) != F_WRLCK) _exit(2);
    close(mine);
    // Its lock went with the last descriptor of it.
    _exit(LockSeenElsewhere(path(), 8, F_OFD_GETLK) == F_UNLCK ? 0 : 3);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(FlushApartTest, AForkedChildFlushesByItself) {
  ASSERT_EQ(FlushApart(fd_), 0);
  const pid_t child = fork();
  if (child == 0) _exit(FlushApart(fd_) == 0 && FlushApart(fd_) == 0 ? 0 : 1);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(FlushApart(fd_), 0);
}

}  // namespace
