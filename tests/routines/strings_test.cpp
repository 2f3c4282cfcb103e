// String transfers through the routines: in place, and appended at the end.
#include <cstring>
#include <string>

#include "scripted_test.h"

using namespace sharedfile;

namespace {

using StringTest = OpenFileTest;

TEST_F(StringTest, ReadStringAtFillsTheStringInPlace) {
  char chars[10];
  std::memset(chars, ' ', sizeof chars);
  EXPECT_EQ(ReadStringAt(handle, 404, StringBuffer(chars, 10)), 4);
  EXPECT_EQ(std::string(chars, 10), std::string("\x94\x95\x96\x97", 4) + "      ");
}

TEST_F(StringTest, EmptyStringsSeekButTransferNothing) {
  char none[1] = {'x'};
  EXPECT_EQ(ReadStringAt(handle, 100, StringBuffer(none, 0)), 0);
  WriteStringAt(handle, 100, String());
  EXPECT_EQ(AppendString(handle, String()), 0);
  EXPECT_EQ(dos.Count("Seek"), 3u);
  EXPECT_EQ(dos.Count("Read"), 0u);
  EXPECT_EQ(dos.Count("Write"), 0u);
  EXPECT_EQ(dos.Count("LockRegion"), 0u);
  EXPECT_EQ(file().size(), 408u) << "a zero-byte write would have cut the file";
}

TEST_F(StringTest, WriteStringAtLocksItsCharacters) {
  WriteStringAt(handle, 10, "HELLO");
  EXPECT_EQ(dos.log,
            (std::vector<std::string>{"Seek " + h + " 0 10", "LockRegion " + h + " 10 5",
                                      "Write " + h + " 5", "UnlockRegion " + h + " 10 5"}));
  EXPECT_EQ(std::string(file().begin() + 10, file().begin() + 15), "HELLO");
}

// Under a lock of the region past the end, to 2 GiB, measured again once the lock is had;
// the write is not repeated, and the answer says where the characters went.
TEST_F(StringTest, AppendStringWritesAtTheEndOnceUnderALockPastIt) {
  uint32_t start = 0;
  dos.log.clear();
  EXPECT_EQ(AppendString(handle, "END", start), 3);
  EXPECT_EQ(start, 408u);
  EXPECT_EQ(file().size(), 411u);
  EXPECT_EQ(std::string(file().end() - 3, file().end()), "END");
  const std::string region = " 408 " + std::to_string(0x80000000u - 408);
  EXPECT_EQ(dos.log, (std::vector<std::string>{"Seek " + h + " 2 0", "LockRegion " + h + region,
                                               "Seek " + h + " 2 0", "Write " + h + " 3",
                                               "UnlockRegion " + h + region}));
  dos.log.clear();
  dos.Fail("Write", 5);
  start = 7;
  EXPECT_EQ(AppendString(handle, "AGAIN", start), 5) << "the error code";
  EXPECT_EQ(dos.Count("Write"), 1u);
  EXPECT_EQ(start, 7u) << "nowhere";
  EXPECT_EQ(file().size(), 411u);
}

// Another program appended between the measure and the lock: the lock is let go and taken
// again from the new end.
TEST_F(StringTest, AppendStringGoesAgainFromAnEndThatMoved) {
  const host::Reply at408{false, 408}, at411{false, 411};
  dos.script["Seek"] = {at408, at411, at411, at411};
  uint32_t start = 0;
  EXPECT_EQ(AppendString(handle, "END", start), 3);
  EXPECT_EQ(start, 411u);
  EXPECT_EQ(
      dos.Calls("LockRegion"),
      (std::vector<std::string>{"LockRegion " + h + " 408 " + std::to_string(0x80000000u - 408),
                                "LockRegion " + h + " 411 " + std::to_string(0x80000000u - 411)}));
  EXPECT_EQ(dos.Count("UnlockRegion"), 2u);
}

}  // namespace
