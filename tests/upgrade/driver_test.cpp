// The upgrade run against the scripted host: what it writes, what it touches, and how it
// stops when the file or a record cannot be had.
#include <string>

#include "board.h"
#include "scripted_test.h"
#include "upgrade.h"

using namespace sharedfile;

namespace {

constexpr const char* kHeader = "C:\\BBS\\GLOBAL\\SYSTEM\\MESSAGES.HDR";
// The header's handle is 6: the run holds its progress file (5) first.

class DriverTest : public ScriptedTest {
 protected:
  std::vector<uint8_t>& Board(size_t length) {
    std::vector<uint8_t>& file = dos.files[kHeader];
    file.resize(length);
    for (size_t i = 0; i < length; ++i) file[i] = static_cast<uint8_t>(i * 7);
    return file;
  }
  // The header's locks of a record's word (of two bytes), or their unlocks (service): not
  // those of the group's words read at once before it is adjusted.
  size_t WordLocks(const std::string& service) const {
    size_t locks = 0;
    for (const std::string& call : dos.Calls(service))
      locks += call.rfind(service + " 6 ", 0) == 0 && call.size() > 2 &&
               call.compare(call.size() - 2, 2, " 2") == 0;
    return locks;
  }
  // Creates of the header, which is never made; the run's progress file is.
  size_t HeaderCreates() const {
    size_t creates = 0;
    for (const char* service : {"Create", "CreateNew"})
      for (const std::string& call : dos.Calls(service))
        creates += call.find(kHeader) != std::string::npos;
    return creates;
  }
  static uint16_t Word(const std::vector<uint8_t>& file, size_t at) {
    return static_cast<uint16_t>(file[at] | file[at + 1] << 8);
  }
  static void SetWord(std::vector<uint8_t>& file, size_t at, uint16_t value) {
    file[at] = static_cast<uint8_t>(value);
    file[at + 1] = static_cast<uint8_t>(value >> 8);
  }
};

TEST_F(DriverTest, AddsOneToTheWordOfEveryRecordAndNothingElse) {
  std::vector<uint8_t>& file = Board(408);
  SetWord(file, 114, 0xFFFF);
  SetWord(file, 250, 0x7FFF);
  SetWord(file, 386, 0x1234);
  std::vector<uint8_t> expected = file;
  SetWord(expected, 114, 0x0000);
  SetWord(expected, 250, 0x8000);
  SetWord(expected, 386, 0x1235);

  EXPECT_EQ(RunUpgrade(), kDone);
  EXPECT_EQ(file, expected);
  EXPECT_EQ(dos.console, std::string(kWarnings) + kDoneLine);
  EXPECT_EQ(dos.Count("Open"), 1u);
  EXPECT_EQ(dos.Calls("Open")[0], std::string("Open ") + kHeader + " 130");
  EXPECT_EQ(WordLocks("LockRegion"), 3u);
  EXPECT_TRUE(dos.handles.empty()) << "closed";
}

TEST_F(DriverTest, TheMissingFileIsReportedOnOneLineWithStatusZero) {
  dos.drive = 3;
  EXPECT_EQ(RunUpgrade(), kDone);
  EXPECT_EQ(dos.console, "D:\\BBS\\GLOBAL\\SYSTEM\\MESSAGES.HDR not found.\r\n");
  EXPECT_EQ(dos.Count("Open"), 0u);
  EXPECT_EQ(HeaderCreates(), 0u);
}

// Only "no such file" (2, 3, 18) is "not found": a search that failed says why, and the
// run ends with nothing opened, for the file may well be there.
TEST_F(DriverTest, ASearchThatFailedIsNoNotFound) {
  Board(408);
  const struct {
    uint16_t error;
    const char* said;  // after the path; nullptr: not found
  } cases[] = {
      {2, nullptr},
      {3, nullptr},
      {18, nullptr},
      {31, " could not be looked for (a disk error)"},
      {5, " could not be looked for (access denied)"},
      {16, " could not be looked for (the current directory was removed)"},
      {kLinkOutside, " could not be looked for (a link that leads out of the drive)"},
      {kNameClash, " could not be looked for (two names differ only in letter case)"},
      {kPathTooLong, " could not be looked for (the path is too long)"},
      {21, " could not be looked for (DOS error 21)"},
  };
  for (const auto& c : cases) {
    dos.console.clear();
    dos.script["FindFirst"] = {{true, c.error}};
    EXPECT_EQ(RunUpgrade(), c.said == nullptr ? kDone : kNotOpened) << c.error;
    EXPECT_EQ(dos.console,
              std::string(kHeader) + (c.said == nullptr
                                          ? std::string(" not found.\r\n")
                                          : c.said + std::string("; nothing was changed.\r\n")));
    EXPECT_EQ(dos.Count("Open"), 0u);
    EXPECT_EQ(HeaderCreates(), 0u);
  }
}

TEST_F(DriverTest, AnEmptyFileIsOpenedAndClosedButNotWritten) {
  Board(0);
  EXPECT_EQ(RunUpgrade(), kDone);
  EXPECT_EQ(dos.console, std::string(kWarnings) + kDoneLine);
  EXPECT_EQ(dos.Count("Write 6"), 0u);
  EXPECT_EQ(dos.files[kHeader].size(), 0u);
}

TEST_F(DriverTest, ALastRecordWithoutAWholeWordIsLeftAlone) {
  for (size_t length : {136u + 114, 136u + 115, 136u + 116}) {
    ResetScripted();
    std::vector<uint8_t>& file = Board(length);
    const std::vector<uint8_t> before = file;
    EXPECT_EQ(RunUpgrade(), kDone) << length;
    EXPECT_EQ(file.size(), length);
    EXPECT_EQ(Word(file, 114), Word(before, 114) + 1) << length;
    const size_t adjusted = length == 136 + 116 ? 2 : 1;
    EXPECT_EQ(WordLocks("LockRegion"), adjusted) << length;
    if (adjusted == 2)
      EXPECT_EQ(Word(file, 250), Word(before, 250) + 1);
    else
      EXPECT_EQ(std::vector<uint8_t>(file.begin() + 136, file.end()),
                std::vector<uint8_t>(before.begin() + 136, before.end()));
  }
}

// The open's true reason, from 59h: access denied (5) waits out every try and is a file
// that may not be written; a sharing conflict is another program; write-protected (19) and
// a file too large are not waited for. Each try that meets a sharing conflict (or, where
// 59h cannot tell, any access denied) opens read/write deny-none as well.
TEST_F(DriverTest, AFileThatCannotBeOpenedIsReportedWithItsReasonAndNothingIsDone) {
  const struct {
    uint16_t error, extended;
    size_t opens;
    const char* reason;
  } cases[] = {
      {5, 32, 2 * (kRetryLimit + 1), "in use by another program"},
      {5, 5, 2 * (kRetryLimit + 1), "read-only"},
      {19, 19, 1, "write-protected"},
      {kFileTooLarge, kFileTooLarge, 1, "too large: 2 GiB or more"},
      {4, 4, 1, "too many files open"},
  };
  for (const auto& c : cases) {
    ResetScripted();
    const std::vector<uint8_t> before = Board(408);
    dos.Fail("Open", c.error, 2 * (kRetryLimit + 1));
    dos.extendedFor[c.error] = c.extended;
    EXPECT_EQ(RunUpgrade(), kNotOpened) << c.reason;
    EXPECT_EQ(dos.console, std::string(kWarnings) + kHeader + " could not be opened for update (" +
                               c.reason + "); nothing was changed.\r\n");
    EXPECT_EQ(dos.Count("Open"), c.opens) << c.reason;
    const std::vector<std::string> opens = dos.Calls("Open");
    EXPECT_EQ(opens[0], std::string("Open ") + kHeader + " 130");
    if (c.opens > 1) {
      EXPECT_EQ(opens[1], std::string("Open ") + kHeader + " 194");
    }
    EXPECT_EQ(HeaderCreates(), 0u);
    EXPECT_EQ(dos.files[kHeader], before);
  }
}

// Positions are signed 32-bit: from 2 GiB up the file is refused as too large, untouched.
TEST_F(DriverTest, ALengthOf2GiBOrMoreIsTooLarge) {
  for (uint32_t length : {0x80000000u, 0xFFFFFFF0u}) {
    ResetScripted();
    Board(408);
    dos.script["Seek"] = {{false, length}};
    EXPECT_EQ(RunUpgrade(), kNotOpened) << length;
    EXPECT_EQ(dos.console, std::string(kWarnings) + kHeader +
                               " could not be opened for update (too large: 2 GiB or more); "
                               "nothing was changed.\r\n");
    EXPECT_EQ(dos.Count("Write 6"), 0u);
    EXPECT_TRUE(dos.handles.empty()) << "closed";
  }
}

// Each record: the word's two bytes locked, read, adjusted, written back, unlocked; one
// lock over the read and the write, nothing held between records. The group's words are
// read in one piece before it, for the progress file.
TEST_F(DriverTest, EachRecordIsReadAndWrittenUnderOneLockOfItsWord) {
  Board(272);
  EXPECT_EQ(RunUpgrade(), kDone);
  std::vector<std::string> transfers;
  for (const std::string& entry : dos.log)
    if (entry.rfind("Seek 6 0 ", 0) == 0 || entry.rfind("LockRegion 6", 0) == 0 ||
        entry.rfind("UnlockRegion 6", 0) == 0 || entry.rfind("Read 6", 0) == 0 ||
        entry.rfind("Write 6", 0) == 0)
      transfers.push_back(entry);
  const std::vector<std::string> expected = {
      "Seek 6 0 0",   "Read 6 252",           "Seek 6 0 114", "LockRegion 6 114 2",
      "Read 6 2",     "Seek 6 0 114",         "Write 6 2",    "UnlockRegion 6 114 2",
      "Seek 6 0 250", "LockRegion 6 250 2",   "Read 6 2",     "Seek 6 0 250",
      "Write 6 2",    "UnlockRegion 6 250 2",
  };
  EXPECT_EQ(transfers, expected);
}

TEST_F(DriverTest, AFailedReadStopsTheRunAndSaysHowFarItGot) {
  const std::vector<uint8_t> before = Board(408 + 136);
  dos.script["Read 6 2"] = {{false, 2}, {false, 2}, {true, 6}};
  EXPECT_EQ(RunUpgrade(), kStoppedPartway);
  EXPECT_EQ(dos.console, std::string(kWarnings) +
                             "stopped: could not read record 3 (not open); 2 of 4 records were "
                             "adjusted, the rest are unchanged; to finish, run: upgrade --from "
                             "3\r\n");
  EXPECT_EQ(dos.Count("Write 6"), 2u) << "no write after the failed read";
  EXPECT_EQ(WordLocks("UnlockRegion"), 3u) << "the failed record's lock let go";
  EXPECT_TRUE(dos.handles.empty()) << "closed";
}

TEST_F(DriverTest, AShortReadIsNeverFollowedByAWrite) {
  Board(408);
  dos.script["Read 6 2"] = {{false, 1}};
  EXPECT_EQ(RunUpgrade(), kStoppedPartway);
  EXPECT_EQ(dos.Count("Write 6"), 0u);
  EXPECT_NE(dos.console.find("could not read record 1 (only 1 of its 2 bytes); 0 of 3"),
            std::string::npos)
      << dos.console;
}

TEST_F(DriverTest, ARecordLockedForeverStopsTheRunWithTheWordUnchanged) {
  std::vector<uint8_t>& file = Board(408);
  const std::vector<uint8_t> before = file;
  dos.Fail("LockRegion 6 250 2", 33, kRetryLimit + 1);
  EXPECT_EQ(RunUpgrade(), kStoppedPartway);
  EXPECT_EQ(Word(file, 114), Word(before, 114) + 1);
  EXPECT_EQ(Word(file, 250), Word(before, 250));
  EXPECT_EQ(Word(file, 386), Word(before, 386));
  EXPECT_NE(dos.console.find("could not read record 2 (locked by another program); 1 of 3 records"),
            std::string::npos)
      << dos.console;
  EXPECT_EQ(dos.Count("Read 6 2"), 1u) << "nothing read without the lock";
}

// Another program renamed another file over the header, or removed it, while the run went
// on: the records went to the old copy, and the run says so instead of "done." or a stop
// line that would send the operator to the file now there.
TEST_F(DriverTest, AFileReplacedOrRemovedDuringTheRunIsToldSo) {
  for (bool readFails : {false, true}) {
    ResetScripted();
    Board(408);
    dos.stillNamed = false;
    if (readFails) dos.script["Read 6 2"] = {{false, 2}, {true, 31}};
    EXPECT_EQ(RunUpgrade(), kStoppedPartway);
    EXPECT_EQ(dos.console,
              std::string(kWarnings) + kHeader + " was replaced or removed during the run: the " +
                  (readFails ? "1" : "3") + " records adjusted went to the old copy.\r\n");
    // Asked of the header once; and of the progress file, which goes only where it is still
    // the one held.
    const std::vector<std::string> asked = dos.Calls("StillNamed");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_NE(asked[0].find(kHeader), std::string::npos) << asked[0];
    EXPECT_NE(asked[1].find("UPGRADE.RUN"), std::string::npos) << asked[1];
    EXPECT_EQ(dos.Count("Delete"), 0u) << "another file in the progress file's place removed";
    EXPECT_TRUE(dos.handles.empty()) << "closed";
  }
}

// A run from a record on adjusts that record and every one after it, and says what any run
// says; a record past the last is refused with nothing written. Record 1 is the whole file,
// also where there is no record at all.
TEST_F(DriverTest, FromARecordOn) {
  const struct {
    size_t length;
    uint32_t from;
    int status;
    size_t firstAdjusted;  // counted from 1; past the last when none is
  } cases[] = {
      {408, 1, kDone, 1}, {408, 2, kDone, 2}, {408, 3, kDone, 3},  {408, 4, kUsage, 4},
      {0, 1, kDone, 1},   {0, 2, kUsage, 1},  {250, 2, kUsage, 2}, {408, 4000000000u, kUsage, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.length) + " bytes from record " + std::to_string(c.from));
    ResetScripted();
    std::vector<uint8_t>& file = Board(c.length);
    const std::vector<uint8_t> before = file;
    EXPECT_EQ(RunUpgrade(c.from), c.status);
    for (size_t at = 114, record = 1; at + 2 <= c.length; at += 136, ++record)
      EXPECT_EQ(Word(file, at),
                static_cast<uint16_t>(Word(before, at) + (record >= c.firstAdjusted)))
          << "record " << record;
    EXPECT_EQ(file.size(), c.length);
    EXPECT_TRUE(dos.handles.empty()) << "closed";
    if (c.status == kDone) {
      EXPECT_EQ(dos.console, std::string(kWarnings) + kDoneLine);
    } else {
      EXPECT_EQ(dos.console,
                std::string(kWarnings) + kHeader + " has no such record; nothing was changed.\r\n");
      EXPECT_EQ(WordLocks("LockRegion"), 0u);
      EXPECT_EQ(dos.Count("Read 6"), 0u);
    }
  }
}

// A stop asked for ends the run between two records: the record under way is finished, and
// the line names the next, which a run from there finishes, every word then one more.
TEST_F(DriverTest, AStopAskedForEndsTheRunBetweenRecords) {
  for (uint32_t checks : {1u, 2u, 3u}) {
    SCOPED_TRACE("asked before check " + std::to_string(checks));
    ResetScripted();
    std::vector<uint8_t>& file = Board(408);
    const std::vector<uint8_t> before = file;
    dos.stopFrom = checks;
    EXPECT_EQ(RunUpgrade(), kStoppedPartway);
    const uint32_t next = checks;  // the record the stop came before, counted from 1
    EXPECT_EQ(dos.console, std::string(kWarnings) + "stopped: asked to stop before record " +
                               std::to_string(next) + HowFar(next - 1, 3) + "\r\n");
    EXPECT_EQ(WordLocks("LockRegion"), next - 1);
    EXPECT_TRUE(dos.handles.empty()) << "closed";

    dos.stopFrom = 0;
    EXPECT_EQ(RunUpgrade(next), kDone);
    for (size_t at = 114; at < 408; at += 136)
      EXPECT_EQ(Word(file, at), static_cast<uint16_t>(Word(before, at) + 1));
  }
}

TEST_F(DriverTest, RunningTwiceAddsTwo) {
  std::vector<uint8_t>& file = Board(272);
  const std::vector<uint8_t> before = file;
  RunUpgrade();
  RunUpgrade();
  EXPECT_EQ(Word(file, 114), static_cast<uint16_t>(Word(before, 114) + 2));
  EXPECT_EQ(Word(file, 250), static_cast<uint16_t>(Word(before, 250) + 2));
}

}  // namespace

namespace {

// The header's changes are on the disk before the last line: the commit comes after the
// last write of the file and before the line, the close after it.
TEST_F(DriverTest, TheChangesAreOnTheDiskBeforeTheLastLine) {
  Board(408);
  EXPECT_EQ(RunUpgrade(), kDone);
  auto last = [&](const std::string& prefix) {
    size_t at = dos.log.size();
    for (size_t i = 0; i < dos.log.size(); ++i)
      if (dos.log[i].rfind(prefix, 0) == 0) at = i;
    return at;
  };
  ASSERT_LT(last("Commit 6"), dos.log.size());
  EXPECT_EQ(dos.Count("Commit 6"), 1u) << "once a run of one group";
  EXPECT_LT(last("Write 6 "), last("Commit 6"));
  EXPECT_LT(last("Commit 6"), last("Close 6"));
  EXPECT_LT(last("Close 6"), last("Write 1 "));
}

// A sync or a close that fails is a failed write: the stop line with the reason, never
// "done.". A DOS without commit (before 3.3, error 1) is no failure: its close writes.
TEST_F(DriverTest, ASyncOrACloseThatFailsIsAFailedWrite) {
  const struct {
    const char* service;
    uint16_t error;
    uint32_t stopAt;  // StopRequested's call that asks to stop (0: never)
    int status;
    const char* said;
  } cases[] = {
      {"Commit", 31, 0, kStoppedPartway,
       "stopped: could not put the changes on the disk (a disk error); all 3 records were "
       "adjusted, but the disk may not hold them"},
      {"Close", 39, 0, kStoppedPartway,
       "stopped: could not put the changes on the disk (the disk is full, or the file is at a "
       "size limit); all 3 records were adjusted, but the disk may not hold them"},
      {"Commit", 31, 2, kStoppedPartway,
       "stopped: could not put the changes on the disk (a disk error); 1 of 3 records were "
       "adjusted, the rest are unchanged; to finish, run: upgrade --from 2"},
      {"Commit", 1, 0, kDone, "done."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.service) + " " + std::to_string(c.error));
    ResetScripted();
    Board(408);
    dos.stopFrom = c.stopAt;
    dos.Fail(std::string(c.service) + " 6", c.error);
    EXPECT_EQ(RunUpgrade(), c.status);
    EXPECT_EQ(dos.console, std::string(kWarnings) + c.said + "\r\n");
    EXPECT_TRUE(dos.handles.empty()) << "closed";
  }
}

// The file found and then not opened as no such file: another program removed it, or is
// replacing it the DOS way (new file written, old one deleted, the new one renamed). Nothing
// is created: gone is "not found.", a file under the name again is the replaced line.
TEST_F(DriverTest, AFileFoundThenGoneIsNeverCreated) {
  for (bool there : {false, true}) {
    SCOPED_TRACE(there ? "another file has the name" : "gone");
    ResetScripted();
    const std::vector<uint8_t> before = Board(408);
    dos.Fail("Open", 2);
    dos.script["FindFirst"] = {{false, 0}, {true, there ? uint16_t{0} : kNoMoreFiles}};
    if (there) dos.script["FindFirst"].back() = {false, 0};
    EXPECT_EQ(RunUpgrade(), there ? kStoppedPartway : kDone);
    EXPECT_EQ(dos.console,
              std::string(kWarnings) + kHeader +
                  (there ? " was replaced or removed during the run: the 0 records adjusted "
                           "went to the old copy.\r\n"
                         : " not found.\r\n"));
    EXPECT_EQ(HeaderCreates(), 0u);
    EXPECT_EQ(dos.files[kHeader], before);
  }
}

// Standard output or error that is the header itself: refused before the first byte, the
// line on the other one, or nowhere; nothing opened.
TEST_F(DriverTest, OutputIntoTheHeaderIsRefused) {
  const std::string refusal = std::string(kHeader) +
                              " could not be opened for update (it is the run's own output); "
                              "nothing was changed.\r\n";
  const struct {
    bool output, errors;
    std::string console, errorsSaid;
  } cases[] = {
      {true, false, "", refusal},
      {false, true, refusal, ""},
      {true, true, "", ""},
  };
  for (const auto& c : cases) {
    ResetScripted();
    const std::vector<uint8_t> before = Board(408);
    dos.outputIsFile[0] = c.output;
    dos.outputIsFile[1] = c.errors;
    EXPECT_EQ(RunUpgrade(), kNotOpened);
    EXPECT_EQ(dos.console, c.console);
    EXPECT_EQ(dos.errors, c.errorsSaid);
    EXPECT_EQ(dos.Count("Open"), 0u);
    EXPECT_EQ(dos.files[kHeader], before);
  }
}

TEST_F(DriverTest, AHeaderWithASecondNameIsRefused) {
  const std::vector<uint8_t> before = Board(408);
  dos.linkCount = 2;
  EXPECT_EQ(RunUpgrade(), kNotOpened);
  EXPECT_EQ(dos.console, std::string(kWarnings) + kHeader +
                             " could not be opened for update (it has a second name, a hard "
                             "link); nothing was changed.\r\n");
  EXPECT_EQ(WordLocks("LockRegion"), 0u);
  EXPECT_EQ(dos.files[kHeader], before);
  EXPECT_TRUE(dos.handles.empty()) << "closed";
}

}  // namespace
