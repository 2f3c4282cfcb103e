// What the Linux host tells of the file a handle holds, which DOS keeps no record of: its
// identity, whether its name still reaches it, whether a name is the file a handle (a
// standard one too) holds, and how many names it has.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "drive_tree.h"
#include "host.h"
#include "modes.h"

using namespace sharedfile;

namespace {

constexpr host::Handle kNoSuchHandle = 77;

class PosixIdentity : public testing::Test {
 protected:
  void SetUp() override {
    tree.File("BBS/ONE.DAT", "one");
    tree.File("BBS/TWO.DAT", "two");
    one = Open("BBS\\ONE.DAT");
  }
  void TearDown() override { host::Close(one); }

  static host::Handle Open(const char* name) {
    const host::Reply open = host::Open(name, kReadWriteDenyNone);
    EXPECT_FALSE(open.failed) << name << ": error " << open.value;
    return static_cast<host::Handle>(open.value);
  }

  DriveTree tree;
  host::Handle one = 0;
};

bool operator==(const host::FileIdentity& a, const host::FileIdentity& b) {
  return std::memcmp(a.words, b.words, sizeof a.words) == 0;
}

host::FileIdentity IdentityOf(host::Handle handle) {
  host::FileIdentity identity;
  std::memset(&identity, 0xAB, sizeof identity);
  host::Identify(handle, identity);
  return identity;
}

// The inode number, without the device's (another on every mount): the same through every
// handle of the file, another for another file, zeros for no file.
TEST_F(PosixIdentity, IdentifyGivesTheInode) {
  struct stat status;
  ASSERT_EQ(stat(tree.Path("BBS/ONE.DAT").c_str(), &status), 0);
  const host::FileIdentity identity = IdentityOf(one);
  EXPECT_EQ(identity.words[0] | uint64_t{identity.words[1]} << 32, 0u);
  EXPECT_EQ(identity.words[2] | uint64_t{identity.words[3]} << 32, status.st_ino);

  const host::Handle again = Open("bbs\\one.dat");
  const host::Handle two = Open("BBS\\TWO.DAT");
  EXPECT_TRUE(IdentityOf(again) == identity);
  EXPECT_FALSE(IdentityOf(two) == identity);
  host::Close(again);
  host::Close(two);
  EXPECT_TRUE(IdentityOf(kNoSuchHandle) == host::FileIdentity{});
}

// The name reaches the file held until another program renames another file over it or
// removes it; where nothing can be told (no such handle) the answer is true.
TEST_F(PosixIdentity, StillNamedUntilReplacedOrRemoved) {
  EXPECT_TRUE(host::StillNamed(one, "BBS\\ONE.DAT"));
  EXPECT_TRUE(host::StillNamed(one, "bbs\\one.dat"));
  EXPECT_FALSE(host::StillNamed(one, "BBS\\TWO.DAT"));
  EXPECT_TRUE(host::StillNamed(kNoSuchHandle, "BBS\\ONE.DAT"));

  ASSERT_EQ(std::rename(tree.Path("BBS/TWO.DAT").c_str(), tree.Path("BBS/ONE.DAT").c_str()), 0);
  EXPECT_FALSE(host::StillNamed(one, "BBS\\ONE.DAT")) << "another file renamed over it";

  const host::Handle replaced = Open("BBS\\ONE.DAT");
  ASSERT_EQ(unlink(tree.Path("BBS/ONE.DAT").c_str()), 0);
  EXPECT_FALSE(host::StillNamed(replaced, "BBS\\ONE.DAT")) << "removed";
  host::Close(replaced);
}

// A name is the file a handle holds by what the file is, whatever name reaches it: a
// second name (a hard link) too, another file never; a standard handle sent to the file
// (upgrade >> MESSAGES.HDR) too.
TEST_F(PosixIdentity, HoldsFileByWhatTheFileIs) {
  EXPECT_TRUE(host::HoldsFile(one, "BBS\\ONE.DAT"));
  EXPECT_FALSE(host::HoldsFile(one, "BBS\\TWO.DAT"));
  EXPECT_FALSE(host::HoldsFile(one, "BBS\\NONE.DAT"));
  EXPECT_FALSE(host::HoldsFile(kNoSuchHandle, "BBS\\ONE.DAT"));
  ASSERT_EQ(link(tree.Path("BBS/ONE.DAT").c_str(), tree.Path("BBS/LINK.DAT").c_str()), 0);
  EXPECT_TRUE(host::HoldsFile(one, "BBS\\LINK.DAT"));

  // In a child, whose standard output may be sent anywhere.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int file = open(tree.Path("BBS/TWO.DAT").c_str(), O_WRONLY | O_APPEND);
    if (file < 0 || dup2(file, STDOUT_FILENO) < 0) _exit(2);
    const bool held = host::HoldsFile(host::kStandardOutput, "BBS\\TWO.DAT");
    const bool other = host::HoldsFile(host::kStandardOutput, "BBS\\ONE.DAT");
    _exit(held && !other ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

// Every name the file has: one, then one more for each hard link; 1 where nothing can be
// told.
TEST_F(PosixIdentity, LinkCountCountsTheNames) {
  EXPECT_EQ(host::LinkCount(one), 1);
  ASSERT_EQ(link(tree.Path("BBS/ONE.DAT").c_str(), tree.Path("BBS/LINK.DAT").c_str()), 0);
  EXPECT_EQ(host::LinkCount(one), 2);
  ASSERT_EQ(unlink(tree.Path("BBS/LINK.DAT").c_str()), 0);
  ASSERT_EQ(unlink(tree.Path("BBS/ONE.DAT").c_str()), 0);
  EXPECT_EQ(host::LinkCount(one), 0) << "removed, still held";
  EXPECT_EQ(host::LinkCount(kNoSuchHandle), 1);
}

}  // namespace
