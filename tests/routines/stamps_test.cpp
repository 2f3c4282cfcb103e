// A file's time stamps through the routines.
#include <string>

#include "scripted_test.h"

using namespace sharedfile;

namespace {

using StampTest = OpenFileTest;

TEST_F(StampTest, FileTimeStampsGoThroughAndARefusedCallLeavesZeros) {
  uint16_t time = 1, date = 1;
  GetFileDateTime(handle, time, date);
  EXPECT_EQ(time, 0x6000);
  EXPECT_EQ(date, 0x5A21);
  // Set to nonzero values first, so that the zeros must come from the refused call itself.
  time = date = 0xFFFF;
  GetFileDateTime(99, time, date);
  EXPECT_EQ(time, 0);
  EXPECT_EQ(date, 0);
  SetFileDateTime(handle, 0x1234, 0x5678);
  // 4660 is 1234h, the time, and 22136 is 5678h, the date.
  EXPECT_EQ(dos.Calls("SetFileTime").back(), "SetFileTime " + h + " 4660 22136");
}

}  // namespace
