// The shared-file routines end to end on the Linux host, where what they do depends on the
// host: creating a missing file, waiting for another program's lock or open, finding names.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include <sharedfile/sharedfile.h>
#include <sharedfile/wait.h>

#include "drive_tree.h"
#include "holder.h"
#include "host.h"
#include "modes.h"

using namespace sharedfile;

namespace {

using std::chrono::milliseconds;

TEST(PosixRoutines, OpenFileCreatesAMissingFileButNoDirectory) {
  DriveTree tree;
  tree.Dir("BBS");
  const FileHandle created = OpenFile(Text("C:\\BBS\\NEW.DAT"), kRunMode);
  ASSERT_GT(created, 0);
  EXPECT_EQ(tree.Contents("BBS/NEW.DAT"), "");
  EXPECT_EQ(FileSize(created, 1), 0);
  CloseFile(created);
  EXPECT_EQ(OpenFile(Text("C:\\BBS\\NOSUCH\\NEW.DAT"), kRunMode), -1);
  EXPECT_FALSE(tree.Exists("BBS/NOSUCH"));
}

// Another program holds a lock on the two bytes for about 1.5 s and writes them itself
// before it lets go; WriteAt waits and writes once the lock is gone, so its bytes are the
// ones that stay.
TEST(PosixRoutines, WriteAtWaitsForAnotherProgramsLock) {
  DriveTree tree;
  tree.File("BBS/MESSAGES.HDR", std::string(136, '.'));
  host::Handle held = 0;
  Holder holder(
      [&] {
        const host::Reply open = host::Open("BBS\\MESSAGES.HDR", kReadWriteDenyNone);
        held = static_cast<host::Handle>(open.value);
        return !open.failed && !host::LockRegion(held, 114, 2).failed;
      },
      milliseconds(1500),
      [&] {
        host::Seek(held, host::kSeekFromStart, 114);
        host::Write(held, 2, "CC");
      });
  ASSERT_TRUE(holder.holding());
  const FileHandle h = OpenFile(Text("BBS\\MESSAGES.HDR"), kRunMode);
  ASSERT_GT(h, 0);
  EXPECT_EQ(WriteAt(h, 114, 2, "PP"), 2);
  CloseFile(h);
  EXPECT_EQ(holder.Release(), 0);
  EXPECT_EQ(tree.Contents("BBS/MESSAGES.HDR").substr(112, 6), "..PP..");
}

// LockBytes tries once; LockBytesWaiting waits for another program's lock and holds the
// bytes once it is gone, or answers 33 after the bound.
TEST(PosixRoutines, LockBytesWaitingWaitsForAnotherProgramsLock) {
  DriveTree tree;
  tree.File("BBS/MESSAGES.HDR", std::string(136, '.'));
  const std::string path = tree.Path("BBS/MESSAGES.HDR");
  const FileHandle h = OpenFile(Text("BBS\\MESSAGES.HDR"), kRunMode);
  ASSERT_GT(h, 0);
  {
    WordLockHolder forEver(path, 114);
    ASSERT_TRUE(forEver.holding());
    EXPECT_EQ(LockBytes(h, 114, 2), kLockViolation);
    SetRetryLimit(1);
    EXPECT_EQ(LockBytesWaiting(h, 114, 2), kLockViolation);
    EXPECT_EQ(LastError(), kLockViolation);
    SetRetryLimit(kRetryLimit);
  }
  {
    WordLockHolder forAWhile(path, 114, F_OFD_SETLK, milliseconds(300));
    ASSERT_TRUE(forAWhile.holding());
    EXPECT_EQ(LockBytesWaiting(h, 114, 2), 0);
    EXPECT_EQ(forAWhile.Release(), 0);
  }
  WordLockHolder other(path, 114, F_SETLK, milliseconds(0));
  EXPECT_FALSE(other.holding()) << "the bytes are this handle's now";
  other.Release();
  EXPECT_EQ(UnlockBytes(h, 114, 2), 0);
  CloseFile(h);
}

// Another program has the file open denying writes for about 1.5 s: OpenFile waits, then
// gets it. The holder leaves a note just before it lets go.
TEST(PosixRoutines, OpenFileWaitsForAnotherProgramsDenyWriteOpen) {
  DriveTree tree;
  tree.File("BBS/MESSAGES.HDR", "header");
  Holder holder([] { return !host::Open("BBS\\MESSAGES.HDR", 0x20).failed; }, milliseconds(1500),
                [&] { tree.File("LETGO"); });
  ASSERT_TRUE(holder.holding());
  const FileHandle h = OpenFile(Text("BBS\\MESSAGES.HDR"), kRunMode);
  EXPECT_GT(h, 0);
  EXPECT_TRUE(tree.Exists("LETGO"));
  CloseFile(h);
  EXPECT_EQ(holder.Release(), 0);
}

// A program's own file, as a run's progress is kept: made where it is not there, told at once
// where another program holds it, locked for the run, written without a lock, removed.
TEST(PosixRoutines, AProgramsOwnFileIsHeldLockedWrittenAndRemoved) {
  DriveTree tree;
  tree.Dir("BBS");
  constexpr uint8_t kHold = kReadWriteAccess | kShareDenyAll | kNoInherit;
  const String name = Text("BBS\\OWN.RUN");
  {
    // Another program holds it, denied to every other open, and its first byte locked.
    Holder other([&] {
      bool created = false;
      const FileHandle held = OpenOwnFile(name, kHold, created);
      return held > 0 && created && LockBytes(held, 0, 1) == 0;
    });
    ASSERT_TRUE(other.holding());
    bool created = true;
    EXPECT_EQ(OpenOwnFile(name, kHold, created), -1);
    EXPECT_FALSE(created);
    EXPECT_EQ(LastError(), kSharingViolation);
    SetRetryLimit(0);  // refused at once rather than after the bound
    const FileHandle reader = OpenExisting(name, kReadAccess | kShareDenyNone);
    SetRetryLimit(kRetryLimit);
    EXPECT_EQ(reader, -1) << "a deny-all open admits no other";
    EXPECT_EQ(other.Release(), 0);
  }
  bool created = true;
  const FileHandle own = OpenOwnFile(name, kHold, created);
  ASSERT_GT(own, 0);
  EXPECT_FALSE(created) << "the file was there: opened, not made again";
  EXPECT_EQ(LockBytes(own, 0x8000, 1), 0);
  EXPECT_EQ(LockBytes(own, 0x8000, 1), kOwnLock) << "a lock once, its own included";
  EXPECT_EQ(WriteHeldAt(own, 2, 3, "abc"), 3);
  EXPECT_EQ(UnlockBytes(own, 0x8000, 1), 0);
  EXPECT_EQ(UnlockBytes(own, 0x8000, 1), kNotLocked);
  EXPECT_EQ(tree.Contents("BBS/OWN.RUN"), std::string("\0\0abc", 5));
  EXPECT_EQ(DeleteFile(name), 0) << "Linux removes a file that is open";
  EXPECT_FALSE(tree.Exists("BBS/OWN.RUN"));
  EXPECT_EQ(CloseFile(own), 0);
  EXPECT_EQ(DeleteFile(name), kFileNotFound);
  EXPECT_EQ(LastError(), kFileNotFound);
}

// Made under umask 0, the program's own file is its user's alone; a symbolic link in its
// place is refused, and so is one that others may write, each left as it was.
TEST(PosixRoutines, AProgramsOwnFileIsItsOwnOrRefused) {
  DriveTree tree;
  tree.Dir("BBS");
  constexpr uint8_t kHold = kReadWriteAccess | kShareDenyAll | kNoInherit;
  const String name = Text("BBS\\OWN.RUN");
  const mode_t mask = umask(0);
  bool created = false;
  const FileHandle own = OpenOwnFile(name, kHold, created);
  umask(mask);
  ASSERT_GT(own, 0);
  EXPECT_TRUE(created);
  struct stat status;
  ASSERT_EQ(stat(tree.Path("BBS/OWN.RUN").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  EXPECT_EQ(CloseFile(own), 0);

  ASSERT_EQ(chmod(tree.Path("BBS/OWN.RUN").c_str(), 0646), 0);
  EXPECT_EQ(OpenOwnFile(name, kHold, created), -1);
  EXPECT_EQ(LastError(), kWritableByOthers);
  ASSERT_EQ(unlink(tree.Path("BBS/OWN.RUN").c_str()), 0);

  tree.File("BBS/OTHER.DAT", "other");
  ASSERT_EQ(symlink("OTHER.DAT", tree.Path("BBS/OWN.RUN").c_str()), 0);
  EXPECT_EQ(OpenOwnFile(name, kHold, created), -1);
  EXPECT_EQ(LastError(), kSymbolicLink);
  EXPECT_EQ(tree.Contents("BBS/OTHER.DAT"), "other");
  ASSERT_EQ(lstat(tree.Path("BBS/OWN.RUN").c_str(), &status), 0);
  EXPECT_TRUE(S_ISLNK(status.st_mode));
}

TEST(PosixRoutines, FindNameFindsNormalFilesOnly) {
  DriveTree tree;
  tree.Dir("BBS");
  tree.File("A.TXT", "a");
  tree.File("b.txt", "b");
  tree.File(".HIDDEN.TXT", "h");
  tree.File("RO.TXT", "r", 0444);
  tree.Dir("DIR.TXT");
  NameField name;
  auto found = [&](const char* pattern) {
    std::string(12, '#').copy(name.chars, 12);
    return FindName(Text(pattern), name);
  };
  EXPECT_EQ(found("A.TXT"), kTrue);
  EXPECT_EQ(std::string(name.chars, 12), "A.TXT       ");
  EXPECT_EQ(found("C:\\B.TXT"), kTrue);
  EXPECT_EQ(std::string(name.chars, 12), "B.TXT       ");
  EXPECT_EQ(found("RO.TXT"), kTrue);  // read-only files are normal files
  for (const char* absent : {"HIDDEN.TXT", "DIR.TXT", "NOSUCH.TXT", "NOSUCH\\A.TXT"}) {
    EXPECT_EQ(found(absent), kFalse) << absent;
    EXPECT_EQ(std::string(name.chars, 12), std::string(12, '#')) << absent;
  }
  // A wildcard search continued with an empty pattern.
  EXPECT_EQ(found("*.TXT"), kTrue);
  EXPECT_EQ(std::string(name.chars, 12), "A.TXT       ");
  EXPECT_EQ(found(""), kTrue);
  EXPECT_EQ(std::string(name.chars, 12), "B.TXT       ");
  EXPECT_EQ(found(""), kTrue);
  EXPECT_EQ(std::string(name.chars, 12), "RO.TXT      ");
  EXPECT_EQ(found(""), kFalse);
}

}  // namespace
