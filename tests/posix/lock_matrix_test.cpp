// DOS region locks against every kind of holder a Linux machine has: a DOS lock through
// another handle of this process or of another process, another program's classic fcntl
// lock (write or read), its open-file-description lock, and a classic lock of this very
// process. Each holder locks bytes 10-19; a DOS handle of this process then locks, reads
// and writes around them, and another program asks for classic locks on them. One table of
// expected answers; the opening table of DOS sharing is in sharing_test.cpp.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "drive_tree.h"
#include "holder.h"
#include "host.h"
#include "modes.h"
#include "posix/calls.h"

using namespace sharedfile;

namespace {

constexpr uint32_t kHeldAt = 10, kHeldLength = 10;

// A DOS answer as one character: 0 done, 3 for 33 lock violation, 5 access denied.
char Answer(const host::Reply& reply) {
  if (!reply.failed) return '0';
  if (reply.value == kLockViolation) return '3';
  if (reply.value == kAccessDenied) return '5';
  return '?';
}

// What another program (a forked process with its own descriptor) gets for a classic lock
// request on two bytes at offset: G granted, R refused; for a test, S a lock seen, - none.
char AnotherProgram(const std::string& path, int command, short type, off_t offset = 15) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = open(path.c_str(), type == F_RDLCK ? O_RDONLY : O_RDWR);
    struct flock range = host::posix::LockRange(type, offset, 2);
    if (fd < 0 || fcntl(fd, command, &range) != 0)
      _exit(errno == EAGAIN || errno == EACCES ? 1 : 2);
    _exit(command == F_GETLK && range.l_type != F_UNLCK ? 3 : 0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  switch (WIFEXITED(status) ? WEXITSTATUS(status) : -1) {
    case 0:
      return command == F_GETLK ? '-' : 'G';
    case 1:
      return 'R';
    case 3:
      return 'S';
    default:
      return '?';
  }
}

// The probes, one a column: a DOS handle of this process, then another program.
struct Probe {
  const char* what;
  char (*run)(host::Handle probe, const std::string& path);
};
const Probe kProbes[] = {
    {"DOS lock of the same bytes",
     [](host::Handle h, const std::string&) {
       const host::Reply lock = host::LockRegion(h, kHeldAt, kHeldLength);
       if (!lock.failed) host::UnlockRegion(h, kHeldAt, kHeldLength);
       return Answer(lock);
     }},
    {"DOS lock of the last byte",
     [](host::Handle h, const std::string&) {
       const host::Reply lock = host::LockRegion(h, 19, 1);
       if (!lock.failed) host::UnlockRegion(h, 19, 1);
       return Answer(lock);
     }},
    {"DOS lock just after",
     [](host::Handle h, const std::string&) {
       const host::Reply lock = host::LockRegion(h, 20, 5);
       if (!lock.failed) host::UnlockRegion(h, 20, 5);
       return Answer(lock);
     }},
    {"DOS read over the bytes",
     [](host::Handle h, const std::string&) {
       char buffer[10];
       host::Seek(h, host::kSeekFromStart, 15);
       return Answer(host::Read(h, sizeof buffer, buffer));
     }},
    {"DOS write over the bytes",
     [](host::Handle h, const std::string&) {
       host::Seek(h, host::kSeekFromStart, 18);
       return Answer(host::Write(h, 4, "wwww"));
     }},
    {"DOS read and write elsewhere",
     [](host::Handle h, const std::string&) {
       char buffer[5];
       host::Seek(h, host::kSeekFromStart, 30);
       const char read = Answer(host::Read(h, sizeof buffer, buffer));
       host::Seek(h, host::kSeekFromStart, 30);
       const char write = Answer(host::Write(h, 5, "away!"));
       return read == '0' ? write : read;
     }},
    {"another program's classic write lock",
     [](host::Handle, const std::string& path) { return AnotherProgram(path, F_SETLK, F_WRLCK); }},
    {"another program's classic read lock",
     [](host::Handle, const std::string& path) { return AnotherProgram(path, F_SETLK, F_RDLCK); }},
    {"another program's lock test",
     [](host::Handle, const std::string& path) { return AnotherProgram(path, F_GETLK, F_WRLCK); }},
    {"another program's classic write lock just after",
     [](host::Handle, const std::string& path) {
       return AnotherProgram(path, F_SETLK, F_WRLCK, 20);
     }},
};
constexpr size_t kColumns = sizeof kProbes / sizeof kProbes[0];

// Whatever holds bytes 10-19 while a row runs; letting it go ends the lock.
struct Held {
  std::unique_ptr<Holder> child;
  host::Handle handle = 0;
  int fd = -1;

  ~Held() {
    if (child) child->Release();
    if (handle != 0) host::Close(handle);
    if (fd >= 0) close(fd);
  }
};

bool DosLock() {
  const host::Reply open = host::Open("RECORDS.DAT", kReadWriteDenyNone);
  return !open.failed &&
         !host::LockRegion(static_cast<host::Handle>(open.value), kHeldAt, kHeldLength).failed;
}

int FcntlLock(const std::string& path, int command, short type) {
  const int fd = open(path.c_str(), type == F_RDLCK ? O_RDONLY : O_RDWR);
  struct flock range = host::posix::LockRange(type, kHeldAt, kHeldLength);
  if (fd < 0 || fcntl(fd, command, &range) != 0) return -1;
  return fd;
}

// Rows: the holder, and the answers in the order of kProbes (. where the probe is one
// program's classic lock against another's, which is no business of ours).
struct Row {
  const char* holder;
  void (*hold)(Held& holder, const std::string& path);
  const char* answers;
};
const Row kRows[] = {
    {"a DOS lock through another handle of this process",
     [](Held& h, const std::string&) {
       const host::Reply open = host::Open("RECORDS.DAT", kReadWriteDenyNone);
       ASSERT_FALSE(open.failed);
       h.handle = static_cast<host::Handle>(open.value);
       ASSERT_FALSE(host::LockRegion(h.handle, kHeldAt, kHeldLength).failed);
     },
     "330550RRSG"},
    {"a DOS lock of another process",
     [](Held& h, const std::string&) {
       h.child = std::make_unique<Holder>(DosLock);
       ASSERT_TRUE(h.child->holding());
     },
     "330550RRSG"},
    {"another program's classic write lock",
     [](Held& h, const std::string& path) {
       h.child = std::make_unique<RangeLockHolder>(path, kHeldAt, kHeldLength);
       ASSERT_TRUE(h.child->holding());
     },
     "330550...."},
    // DOS locks are exclusive: another program's shared lock keeps DOS handles out as well.
    {"another program's classic read lock",
     [](Held& h, const std::string& path) {
       h.child = std::make_unique<RangeLockHolder>(path, kHeldAt, kHeldLength, F_RDLCK);
       ASSERT_TRUE(h.child->holding());
     },
     "330550...."},
    {"another program's open-file-description lock",
     [](Held& h, const std::string& path) {
       h.child =
           std::make_unique<RangeLockHolder>(path, kHeldAt, kHeldLength, F_WRLCK, F_OFD_SETLK);
       ASSERT_TRUE(h.child->holding());
     },
     "330550...."},
    // A classic lock that some other part of this program took on the file.
    {"a classic write lock of this process",
     [](Held& h, const std::string& path) {
       h.fd = FcntlLock(path, F_SETLK, F_WRLCK);
       ASSERT_GE(h.fd, 0);
     },
     "330550...."},
};

TEST(LockMatrix, EveryHolderAgainstEveryProbe) {
  DriveTree tree;
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.holder);
    tree.File("RECORDS.DAT", std::string(64, '.'));
    const std::string path = tree.Path("RECORDS.DAT");
    {
      Held holder;
      row.hold(holder, path);
      if (testing::Test::HasFatalFailure()) return;
      const host::Reply open = host::Open("RECORDS.DAT", kReadWriteDenyNone);
      ASSERT_FALSE(open.failed);
      const auto probe = static_cast<host::Handle>(open.value);
      for (size_t column = 0; column < kColumns; ++column) {
        const char expected = row.answers[column];
        if (expected == '.') continue;
        EXPECT_EQ(kProbes[column].run(probe, path), expected) << kProbes[column].what;
      }
      host::Close(probe);
    }
    // The holder let go: the bytes are free, and a refused write changed none of them.
    EXPECT_EQ(tree.Contents("RECORDS.DAT").substr(0, 30), std::string(30, '.'));
    const host::Reply open = host::Open("RECORDS.DAT", kReadWriteDenyNone);
    ASSERT_FALSE(open.failed);
    const auto after = static_cast<host::Handle>(open.value);
    EXPECT_EQ(Answer(host::LockRegion(after, kHeldAt, kHeldLength)), '0') << "after the holder";
    host::Close(after);
  }
}

}  // namespace

// Another program's lock over the whole file (length 0, to the end of every file) covers
// the host's sharing marks as well: while it is held the file is in use, and opens in any
// mode answer access denied, as DOS answers for a file another program keeps to itself.
TEST(LockMatrix, AnotherProgramsWholeFileLockKeepsTheFileInUse) {
  DriveTree tree;
  tree.File("RECORDS.DAT", std::string(64, '.'));
  const std::string path = tree.Path("RECORDS.DAT");
  {
    RangeLockHolder holder(path, 0, 0);
    ASSERT_TRUE(holder.holding());
    for (uint8_t mode : {0x00, 0x02, 0x40, 0x42, 0x82})
      EXPECT_EQ(Answer(host::Open("RECORDS.DAT", mode)), '5') << "mode " << int{mode};
  }
  const host::Reply open = host::Open("RECORDS.DAT", kRunMode);
  ASSERT_FALSE(open.failed);
  host::Close(static_cast<host::Handle>(open.value));
}
