// DOS paths on the Linux host: the drive root, letter case, 8+3 names, "..", links that
// lead out of the drive, hidden dot-names, and what may not be opened.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "drive_tree.h"
#include "holder.h"
#include "host.h"

using namespace sharedfile;

namespace {

// What a DOS program reading path gets: the file's text, or "error N".
std::string ReadThrough(const char* path) {
  const host::Reply open = host::Open(path, 0x00);
  if (open.failed) return "error " + std::to_string(open.value);
  const auto handle = static_cast<host::Handle>(open.value);
  char buffer[64];
  const host::Reply read = host::Read(handle, sizeof buffer, buffer);
  host::Close(handle);
  if (read.failed) return "read error " + std::to_string(read.value);
  return std::string(buffer, read.value);
}

// outer/ holds the drive: outer/drive/ holds a bbs directory, so it is C:\.
class PosixPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.File("outer/X.TXT", "outer");
    tree_.File("outer/drive/bbs/Global/system/messages.hdr", "header");
    tree_.File("outer/drive/bbs/Global/F.TXT", "f");
    tree_.File("outer/drive/X.TXT", "inner");
    tree_.File("outer/drive/.SECRET.TXT", "secret");
    tree_.File("outer/drive/a.txt", "lower");
    tree_.File("outer/drive/A.TXT", "upper");
    tree_.File("outer/drive/LONGFILE.TEX", "long");
    tree_.Link("outer/drive/LINK.TXT", "../X.TXT");
    tree_.Link("outer/drive/ABS.TXT", tree_.Path("outer/X.TXT"));
    tree_.Link("outer/drive/OUT", "..");
    tree_.Link("outer/drive/IN", "bbs/Global");
    tree_.Link("outer/drive/IN.TXT", "X.TXT");
    tree_.Link("outer/drive/DANGLE.TXT", "NOWHERE.TXT");
    tree_.Enter("outer/drive");
  }
  DriveTree tree_;
};

TEST_F(PosixPaths, OpenFromTheDriveRoot) {
  struct {
    const char* path;
    const char* read;
  } const cases[] = {
      {"C:\\BBS\\GLOBAL\\SYSTEM\\MESSAGES.HDR", "header"},
      {"c:/bbs/global/system/messages.hdr", "header"},
      {"BBS/Global\\SYSTEM/./Messages.Hdr", "header"},
      {"\\X.TXT", "inner"},
      {"X.TXT", "inner"},
      {"C:X.TXT", "inner"},
      // ".." at the root stays at the root.
      {"..\\X.TXT", "inner"},
      {"C:\\..\\..\\X.TXT", "inner"},
      {"BBS\\..\\..\\X.TXT", "inner"},
      // Names are cut to 8+3 as DOS cuts them.
      {"X.TXTTT", "inner"},
      {"LONGFILENAME.TEXT", "long"},
      // A name in another case is found; two host names of one DOS name are a pair DOS
      // could never hold (128, a name clash), the exact one among them or not.
      {"a.txt", "error 128"},
      {"A.TXT", "error 128"},
      {"A.txt", "error 128"},
      {"LONGFILE.tex", "long"},
      // A dot-name is its DOS name, hidden; it opens by that name.
      {"SECRET.TXT", "secret"},
      {".SECRET.TXT", "error 3"},
      // Links inside the drive are followed; one out of it is refused as such (129), one
      // to nowhere is no path.
      {"IN\\F.TXT", "f"},
      {"IN.TXT", "inner"},
      {"LINK.TXT", "error 129"},
      {"ABS.TXT", "error 129"},
      {"OUT\\X.TXT", "error 129"},
      {"DANGLE.TXT", "error 3"},
      // Missing files and directories, other drives, bad names, directories.
      {"MESSAGES.HDR", "error 2"},
      {"NOSUCH\\X.TXT", "error 3"},
      {"X.TXT\\Y.TXT", "error 3"},
      {"D:\\X.TXT", "error 3"},
      {"X*.TXT", "error 3"},
      {"X.T.T", "error 3"},
      {"BBS", "error 5"},
      {"BBS\\", "error 3"},
      {"", "error 3"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadThrough(c.path), c.read) << c.path;
}

TEST_F(PosixPaths, DriveRootFoundFromASubdirectory) {
  tree_.Enter("outer/drive/bbs/Global");
  struct {
    const char* path;
    const char* read;
  } const cases[] = {
      {"F.TXT", "f"},
      {"SYSTEM\\MESSAGES.HDR", "header"},
      {"C:\\BBS\\GLOBAL\\SYSTEM\\MESSAGES.HDR", "header"},
      {"\\X.TXT", "inner"},
      {"..\\..\\X.TXT", "inner"},
      {"..\\..\\..\\..\\X.TXT", "inner"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadThrough(c.path), c.read) << c.path;
}

// Without a BBS directory above it, the current directory is the root.
TEST_F(PosixPaths, NoBoardAboveMeansTheCurrentDirectory) {
  for (std::filesystem::path dir = tree_.path(); dir != dir.root_path(); dir = dir.parent_path())
    if (std::filesystem::exists(dir.parent_path() / "BBS"))
      GTEST_SKIP() << "this machine has a board above the test's tree, in " << dir.parent_path();
  tree_.Enter("outer");
  EXPECT_EQ(ReadThrough("\\X.TXT"), "outer");
  EXPECT_EQ(ReadThrough("..\\X.TXT"), "outer");
  EXPECT_EQ(ReadThrough("DRIVE\\X.TXT"), "inner");
}

TEST_F(PosixPaths, CreateKeepsTheGivenNameAndStaysInTheDrive) {
  struct {
    const char* path;
    uint32_t error;
    const char* made;  // the host file it makes, below the drive
  } const cases[] = {
      {"new.txt", 0, "new.txt"},
      {"LONGFILENAME.TEXTS", 0, "LONGFILE.TEX"},
      {"IN\\G.TXT", 0, "bbs/Global/G.TXT"},
      {"bbs\\GLOBAL\\Made.Dat", 0, "bbs/Global/Made.Dat"},
      {"LINK.TXT", kLinkOutside, nullptr},
      {"DANGLE.TXT", kPathNotFound, nullptr},
      {"OUT\\NEW.TXT", kLinkOutside, nullptr},
      {"a.TXT", kNameClash, nullptr},
      {"NOSUCH\\N.TXT", kPathNotFound, nullptr},
      {"D:N.TXT", kPathNotFound, nullptr},
      {"N?.TXT", kPathNotFound, nullptr},
      {"BBS", kAccessDenied, nullptr},
  };
  for (const auto& c : cases) {
    const host::Reply reply = host::Create(c.path, 0);
    EXPECT_EQ(reply.failed ? reply.value : 0, c.error) << c.path;
    if (!reply.failed) host::Close(static_cast<host::Handle>(reply.value));
    if (c.made != nullptr) {
      EXPECT_TRUE(tree_.Exists(std::string("outer/drive/") + c.made)) << c.path;
    }
  }
  // Nothing reached outside the drive, and no link was created through.
  EXPECT_EQ(tree_.Contents("outer/X.TXT"), "outer");
  EXPECT_FALSE(tree_.Exists("outer/NEW.TXT"));
  EXPECT_FALSE(tree_.Exists("outer/drive/NOWHERE.TXT"));
}

// A file nobody may write is read-only: DOS opens it for reading only, whoever runs the
// program. Directories, FIFOs and other non-files never open (and never hang an open).
TEST_F(PosixPaths, WhatMayBeOpenedHow) {
  tree_.File("outer/drive/RO.TXT", "ro", 0444);
  ASSERT_EQ(mkfifo(tree_.Path("outer/drive/PIPE").c_str(), 0644), 0);
  struct {
    const char* path;
    uint8_t mode;
    uint32_t error;
  } const cases[] = {
      {"RO.TXT", 0x00, 0},
      {"RO.TXT", 0x01, kAccessDenied},
      {"RO.TXT", 0x02, kAccessDenied},
      {"RO.TXT", 0x42, kAccessDenied},
      {"BBS", 0x00, kAccessDenied},
      {"PIPE", 0x00, kAccessDenied},
      {"PIPE", 0x02, kAccessDenied},
      {"X.TXT", 0x03, 12},  // no such access code
      {"X.TXT", 0x08, 12},  // reserved bit
      {"X.TXT", 0x50, 12},  // no such sharing mode
      {"X.TXT", 0x82, 0},   // not inherited: nothing to do on Linux
  };
  for (const auto& c : cases) {
    const host::Reply reply = host::Open(c.path, c.mode);
    EXPECT_EQ(reply.failed ? reply.value : 0, c.error) << c.path << " mode " << int{c.mode};
    if (!reply.failed) host::Close(static_cast<host::Handle>(reply.value));
  }
  const host::Reply create = host::Create("RO.TXT", 0);
  EXPECT_TRUE(create.failed);
  EXPECT_EQ(create.value, kAccessDenied);
  EXPECT_EQ(tree_.Contents("outer/drive/RO.TXT"), "ro");
}

// The drive follows the process: a chdir into another tree is another drive.
TEST(PosixDrive, FoundAgainAfterAChangeOfDirectory) {
  DriveTree first;
  first.File("one/BBS/WHICH.TXT", "first");
  DriveTree second;
  second.File("two/Bbs/WHICH.TXT", "second");
  first.Enter("one");
  EXPECT_EQ(ReadThrough("\\BBS\\WHICH.TXT"), "first");
  second.Enter("two/Bbs");
  EXPECT_EQ(ReadThrough("\\BBS\\WHICH.TXT"), "second");
  EXPECT_EQ(host::CurrentDrive(), 2);
}

// A file named BBS is no board folder, and no reason to give up the search either: the bbs
// folder beside it makes the drive root, whatever an earlier call left in errno.
TEST(PosixDrive, AFileNamedBbsBesideTheBoardFolder) {
  DriveTree tree;
  tree.File("top/BBS", "not a folder");
  tree.File("top/bbs/WHICH.TXT", "board");
  tree.Enter("top/bbs");
  errno = EPERM;
  // The drive is found; the two names, file and folder, are a pair DOS could never hold.
  EXPECT_EQ(ReadThrough("\\bbs\\WHICH.TXT"), "error 128");
  EXPECT_EQ(ReadThrough("WHICH.TXT"), "board");
}

}  // namespace
