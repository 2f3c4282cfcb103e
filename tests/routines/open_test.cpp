// Opening, measuring and closing through the routines.
#include <string>

#include "modes.h"
#include "scripted_test.h"

using namespace sharedfile;

namespace {

using OpenTest = ScriptedTest;

TEST_F(OpenTest, EveryOpenSetsTheSharingRetryCountFirstEvenForAnEmptyName) {
  EXPECT_EQ(OpenFile(String(), kRunMode), -1);
  ASSERT_EQ(dos.log.size(), 1u);
  EXPECT_EQ(dos.log[0], "SetSharingRetry 5000 5");
  EXPECT_EQ(dos.Count("Open"), 0u);
}

TEST_F(OpenTest, OpensAnExistingFileWithTheGivenMode) {
  dos.files["C:\\A.TXT"] = {};
  const FileHandle handle = OpenFile("C:\\A.TXT", kRunMode);
  EXPECT_GT(handle, 0);
  EXPECT_EQ(dos.log, (std::vector<std::string>{"SetSharingRetry 5000 5", "Open C:\\A.TXT 130"}));
}

// DOS would cut it to 64 characters, into another file's name: refused before any DOS call,
// the sharing retry count's included.
TEST_F(OpenTest, ALongNameIsRefusedBeforeAnyCall) {
  const std::string name = "C:\\" + std::string(62, 'N');
  ASSERT_EQ(name.size(), 65u);
  EXPECT_EQ(OpenFile(String(name.data(), name.size()), kRunMode), -1);
  EXPECT_EQ(LastError(), kInvalidName);
  EXPECT_TRUE(dos.log.empty());
}

// Made and opened in the mode asked for in one call, so that others may share it at once.
TEST_F(OpenTest, AMissingFileIsCreatedAsANormalFileInTheModeAskedFor) {
  const FileHandle handle = OpenFile("C:\\NEW.DAT", kReadWriteDenyNone);
  EXPECT_GT(handle, 0);
  EXPECT_EQ(dos.Calls("ExtendedCreate"),
            std::vector<std::string>{"ExtendedCreate C:\\NEW.DAT 0 66"});
  EXPECT_EQ(dos.Count("Create"), 0u) << "3Ch would cut a file put there meanwhile";
  EXPECT_EQ(dos.Count("CreateNew"), 0u);
  EXPECT_EQ(dos.files.count("C:\\NEW.DAT"), 1u);
}

// A DOS before 4.0 has no extended create: the file is made DOS's old way.
TEST_F(OpenTest, WithoutTheExtendedCreateTheFileIsMadeTheOldWay) {
  dos.Fail("ExtendedCreate", kInvalidFunction);
  EXPECT_GT(OpenFile("C:\\NEW.DAT", kReadWriteDenyNone), 0);
  EXPECT_EQ(dos.Calls("CreateNew"), std::vector<std::string>{"CreateNew C:\\NEW.DAT 0"});
}

// Another program replaces the file the DOS way (write the new one, delete the old, rename):
// the open misses it, and by the create it is there again. It is opened, never cut.
TEST_F(OpenTest, AFileThatAppearsBetweenTheOpenAndTheCreateIsOpenedNotCut) {
  dos.files["C:\\H.DAT"] = {1, 2, 3};
  dos.Fail("Open", 2);
  const FileHandle handle = OpenFile("C:\\H.DAT", kRunMode);
  EXPECT_GT(handle, 0);
  EXPECT_EQ(dos.files["C:\\H.DAT"], (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(dos.log,
            (std::vector<std::string>{"SetSharingRetry 5000 5", "Open C:\\H.DAT 130",
                                      "ExtendedCreate C:\\H.DAT 0 130", "Open C:\\H.DAT 130"}));
  // Gone again by the second open: given up, with the reason of that open.
  ResetScripted();
  dos.files["C:\\H.DAT"] = {1, 2, 3};
  dos.Fail("Open", 2, 2);
  EXPECT_EQ(OpenFile("C:\\H.DAT", kRunMode), -1);
  EXPECT_EQ(LastError(), 2);
  EXPECT_EQ(dos.Count("ExtendedCreate"), 1u);
}

TEST_F(OpenTest, OtherErrorsGiveMinusOneAndCreateNothing) {
  for (uint16_t code : {3, 4, 12, 15}) {
    ResetScripted();
    dos.Fail("Open", code);
    EXPECT_EQ(OpenFile("C:\\NODIR\\X.DAT", kRunMode), -1) << code;
    EXPECT_EQ(LastError(), code);
    EXPECT_EQ(dos.Count("ExtendedCreate"), 0u) << code;
    EXPECT_EQ(dos.Count("Open"), 1u) << code;
  }
}

// A folder that may not be written, on a host that tells that from another's hold.
TEST_F(OpenTest, AFailedCreateGivesMinusOne) {
  dos.tellsHolds = true;
  dos.Fail("ExtendedCreate", 5);
  EXPECT_EQ(OpenFile("C:\\NEW.DAT", kRunMode), -1);
  EXPECT_EQ(LastError(), 5);
  EXPECT_EQ(dos.Count("ExtendedCreate"), 1u);
}

// Another program's open of the new file held its sharing check: waited out like an open.
TEST_F(OpenTest, ACreateThatMeetsAnotherProgramsOpenWaits) {
  dos.tellsHolds = true;
  dos.Fail("ExtendedCreate", 5);
  dos.extendedFor[5] = 32;
  EXPECT_GT(OpenFile("C:\\NEW.DAT", kRunMode), 0);
  EXPECT_EQ(dos.Count("ExtendedCreate"), 2u);
}

TEST_F(OpenTest, AccessDeniedIsWaitedOutAboutASecondATry) {
  dos.files["C:\\A.TXT"] = {};
  dos.Fail("Open", 5, 3);
  const uint16_t start = dos.clock;
  EXPECT_GT(OpenFile("C:\\A.TXT", kRunMode), 0);
  EXPECT_EQ(dos.Count("Open"), 4u);
  EXPECT_EQ(dos.Count("SetSharingRetry"), 1u) << "only the open is tried again";
  // Three pauses of 18 to 19 ticks each.
  EXPECT_GE(static_cast<uint16_t>(dos.clock - start), 3 * 18);
  EXPECT_LE(static_cast<uint16_t>(dos.clock - start), 3 * 20);
}

TEST_F(OpenTest, AccessDeniedForeverGivesUpAfterTheRetryLimit) {
  dos.files["C:\\A.TXT"] = {};
  dos.Fail("Open", 5, kRetryLimit + 10);
  EXPECT_EQ(OpenFile("C:\\A.TXT", kRunMode), -1);
  EXPECT_EQ(dos.Count("Open"), kRetryLimit + 1u);
  EXPECT_EQ(dos.Count("ExtendedCreate"), 0u);
}

TEST_F(OpenTest, AFileRemovedWhileWaitingIsCreated) {
  dos.Fail("Open", 5, 2);
  EXPECT_GT(OpenFile("C:\\GONE.DAT", kRunMode), 0);
  EXPECT_EQ(dos.Count("ExtendedCreate"), 1u);
}

TEST_F(OpenTest, FileSizeInBytesOrWholeUnitsLeavingThePositionAtTheEnd) {
  const FileHandle handle = OpenFileHolding("C:\\H.DAT", std::vector<uint8_t>(408));
  struct {
    uint16_t unit;
    int32_t size;
  } cases[] = {{1, 408}, {136, 3}, {100, 4}, {409, 0}, {0, -1}};
  for (const auto& c : cases) EXPECT_EQ(FileSize(handle, c.unit), c.size) << c.unit;
  EXPECT_EQ(dos.handles[handle].position, 408u);
}

TEST_F(OpenTest, FileSizeOfABadHandleIsMinusOne) {
  EXPECT_EQ(FileSize(77, 1), -1);
}

TEST_F(OpenTest, CloseFileOfHandleZeroRingsTwiceAndClosesNothing) {
  CloseFile(0);
  EXPECT_EQ(dos.console, "\a\a");
  EXPECT_EQ(dos.Count("Close"), 0u);
}

TEST_F(OpenTest, CloseFileClosesTheHandle) {
  const FileHandle handle = OpenFileHolding("C:\\A.TXT", {});
  CloseFile(handle);
  EXPECT_EQ(dos.Calls("Close"), std::vector<std::string>{"Close " + std::to_string(handle)});
  CloseFile(handle);  // a second close fails quietly
}

// The reason a routine failed for is the one taken at its failing call, as 59h told it
// then: a later routine that succeeds, or a failure inside one that succeeded after all,
// leaves it as it was.
TEST_F(OpenTest, LastErrorIsTheReasonOfTheLastRoutineThatFailed) {
  dos.files["C:\\A.TXT"] = {};
  dos.extendedFor[5] = 32;
  dos.Fail("Open", 5, kRetryLimit + 1);
  EXPECT_EQ(OpenFile("C:\\A.TXT", kRunMode), -1);
  EXPECT_EQ(LastError(), 32) << "a sharing conflict, told as 5";
  dos.extendedError = 0;  // 59h asked late would no longer tell it
  const FileHandle handle = OpenFile("C:\\A.TXT", kRunMode);
  EXPECT_GT(handle, 0);
  EXPECT_EQ(LastError(), 32) << "a routine that succeeds changes nothing";
  dos.Fail("Open", 5, 1);  // waited out inside the routine: no failure of the routine
  dos.extendedFor[5] = 33;
  CloseFile(OpenFile("C:\\A.TXT", kRunMode));
  EXPECT_EQ(LastError(), 32);
  dos.Fail("Close", 31);
  EXPECT_EQ(CloseFile(handle), 31);
  EXPECT_EQ(LastError(), 31);
  dos.Fail("Commit", 39);
  EXPECT_EQ(CommitFile(handle), 39);
  EXPECT_EQ(LastError(), 39);
  EXPECT_EQ(FileSize(77, 1), -1);
  EXPECT_EQ(LastError(), 6);
}

TEST_F(OpenTest, GetDriveIsTheCurrentDrive) {
  dos.drive = 3;
  EXPECT_EQ(GetDrive(), 3);
}

}  // namespace
