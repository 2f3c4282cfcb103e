// Positioned reads and locked writes through the routines.
#include <string>

#include "scripted_test.h"

using namespace sharedfile;

namespace {

using TransferTest = OpenFileTest;

// Below 256, each byte of the test file read here holds its own offset, so the values 250 and 251
// prove where the read took place.
TEST_F(TransferTest, ReadAtSeeksThenReadsWithoutALock) {
  uint8_t word[2] = {};
  EXPECT_EQ(ReadAt(handle, 250, 2, word), 2);
  EXPECT_EQ(word[0], 250);
  EXPECT_EQ(word[1], 251);
  EXPECT_EQ(dos.log, (std::vector<std::string>{"Seek " + h + " 0 250", "Read " + h + " 2"}));
}

// The file has 408 bytes, so a read of 4 at 406 gives 2. The second read is aimed at buffer + 2,
// where a single byte transferred by mistake would replace the 9.
TEST_F(TransferTest, ReadAtTheEndGivesWhatIsThereAndBeyondItNothing) {
  uint8_t buffer[4] = {9, 9, 9, 9};
  EXPECT_EQ(ReadAt(handle, 406, 4, buffer), 2);
  EXPECT_EQ(ReadAt(handle, 500, 4, buffer + 2), 0);
  EXPECT_EQ(buffer[2], 9) << "untouched beyond the end";
}

// Two refusals and one success make three reads after a single seek.
TEST_F(TransferTest, ReadAtWaitsOutAccessDeniedReissuingOnlyTheRead) {
  dos.Fail("Read", 5, 2);
  uint8_t word[2];
  EXPECT_EQ(ReadAt(handle, 114, 2, word), 2);
  EXPECT_EQ(dos.Count("Seek"), 1u);
  EXPECT_EQ(dos.Count("Read"), 3u);
}

// Counts and error codes come back in the same 16-bit answer. With 2 bytes asked for, 5 and 6
// cannot be counts.
TEST_F(TransferTest, ReadAtGivesOtherErrorsBackAtOnceAndAccessDeniedAtTheLimit) {
  dos.Fail("Read", 6);
  uint8_t word[2];
  EXPECT_EQ(ReadAt(handle, 114, 2, word), 6);
  dos.Fail("Read", 5, kRetryLimit + 1);
  EXPECT_EQ(ReadAt(handle, 114, 2, word), 5);
  // One read ended at once with error 6; the other call made its first try and kRetryLimit more.
  EXPECT_EQ(dos.Count("Read"), 1u + kRetryLimit + 1);
}

// A seek refused (a redirector's error, say): nothing is read or written elsewhere in the
// file, and the seek's error is the answer.
TEST_F(TransferTest, NoTransferAfterAFailedSeek) {
  // Static, so that the lambdas below can use it without capturing it: a lambda with a capture
  // does not convert to the plain function pointer in the table.
  static char chars[2] = {9, 9};
  const struct {
    const char* routine;
    uint16_t (*call)(FileHandle handle);
  } routines[] = {
      {"ReadAt", [](FileHandle f) { return ReadAt(f, 114, 2, chars); }},
      {"WriteAt", [](FileHandle f) { return WriteAt(f, 114, 2, chars); }},
      {"UpdateAt", [](FileHandle f) { return UpdateAt(f, 114, 2, chars, [](void*) {}); }},
      {"ReadRecord", [](FileHandle f) { return ReadRecord(f, uint16_t{2}, 2, chars); }},
      {"WriteRecord", [](FileHandle f) { return WriteRecord(f, uint16_t{2}, 2, chars); }},
      {"ReadStringAt", [](FileHandle f) { return ReadStringAt(f, 114, StringBuffer(chars, 2)); }},
      {"WriteStringAt", [](FileHandle f) { return WriteStringAt(f, 114, String(chars, 2)); }},
      {"AppendString", [](FileHandle f) { return AppendString(f, String(chars, 2)); }},
  };
  for (const auto& r : routines) {
    SCOPED_TRACE(r.routine);
    dos.log.clear();
    // Armed anew for each routine, as one scripted failure serves one call.
    dos.Fail("Seek", 31);
    EXPECT_EQ(r.call(handle), 31);
    EXPECT_EQ(dos.Count("Read") + dos.Count("Write") + dos.Count("LockRegion"), 0u);
    // The buffer keeps its 9, so the routines that read left it alone as well.
    EXPECT_EQ(chars[0], 9);
  }
  EXPECT_EQ(file().size(), 408u);
}

// The lock takes the offset and count of the write itself, bytes 386 and 387, and is released with
// the same pair; DOS unlocks a region just as it was locked.
TEST_F(TransferTest, WriteAtLocksExactlyItsBytesAroundTheWrite) {
  const uint8_t word[2] = {0xAA, 0xBB};
  EXPECT_EQ(WriteAt(handle, 386, 2, word), 2);
  EXPECT_EQ(dos.log,
            (std::vector<std::string>{"Seek " + h + " 0 386", "LockRegion " + h + " 386 2",
                                      "Write " + h + " 2", "UnlockRegion " + h + " 386 2"}));
  EXPECT_EQ(file()[386], 0xAA);
  EXPECT_EQ(file()[387], 0xBB);
  EXPECT_EQ(file().size(), 408u);
}

// Three refusals with 33, a lock violation, are followed by a fourth try that succeeds. The lock
// alone is repeated, and the write happens once, after it is had.
TEST_F(TransferTest, WriteAtWaitsWhileAnotherProgramHoldsTheBytes) {
  dos.Fail("LockRegion", 33, 3);
  const uint16_t start = dos.clock;
  const uint8_t word[2] = {1, 2};
  EXPECT_EQ(WriteAt(handle, 114, 2, word), 2);
  EXPECT_EQ(dos.Count("LockRegion"), 4u);
  EXPECT_EQ(dos.Count("Seek"), 1u);
  EXPECT_EQ(dos.Count("Write"), 1u);
  // The cast brings the difference back to 16 bits, so it stays right when the clock wraps: from
  // 65530 to 20 is 26 ticks.
  EXPECT_GE(static_cast<uint16_t>(dos.clock - start), 3 * 18);
}

// Error 1 from the lock means there is no sharing support, so the write proceeds. The unlock is
// still issued, and its own error 1 does not spoil the answer of 2 bytes.
TEST_F(TransferTest, WithoutFileSharingTheWriteGoesAheadAndIsStillUnlocked) {
  dos.Fail("LockRegion", 1);
  dos.Fail("UnlockRegion", 1);
  const uint8_t word[2] = {1, 2};
  EXPECT_EQ(WriteAt(handle, 114, 2, word), 2);
  EXPECT_EQ(dos.Count("Write"), 1u);
  EXPECT_EQ(dos.Count("UnlockRegion"), 1u);
  EXPECT_EQ(dos.Count("ReleaseVmTimeSlice"), 0u) << "no waiting";
}

// Only DOS's "cannot lock here at all" (1, no file sharing) lets a write go ahead unlocked.
// A lock refused for any other reason (a lock manager down or full, a disk error) writes
// nothing, is not waited for, and its reason is the routine's; the unlock of a write that
// failed, refused in turn, does not replace it.
TEST_F(TransferTest, ALockRefusedForAnyReasonButNoSharingWritesNothing) {
  // Each pair is the code the lock call returns and the extended error behind it. A read refused
  // with 5 is tried again, but a lock refused with 5, when the extended error is 5 too, is given
  // up at once.
  const struct { uint16_t error, extended; } cases[] = {{36, 36}, {31, 31}, {5, 5}, {6, 6}};
  for (const auto& c : cases) {
    for (const char* routine : {"WriteAt", "UpdateAt", "WriteRecord", "WriteStringAt"}) {
      SCOPED_TRACE(std::string(routine) + " " + std::to_string(c.error));
      dos.log.clear();
      dos.extendedFor[c.error] = c.extended;
      dos.Fail("LockRegion", c.error);
      // EEh differs from the 114 that byte 114 holds, so a stray write there would show in the
      // check after the loops.
      static char bytes[2] = {char(0xEE), char(0xEE)};
      const std::string r = routine;
      const uint16_t answer = r == "WriteAt"       ? WriteAt(handle, 114, 2, bytes)
                              : r == "UpdateAt"    ? UpdateAt(handle, 114, 2, bytes, [](void*) {})
                              : r == "WriteRecord" ? WriteRecord(handle, uint16_t{1}, 2, bytes)
                                                   : WriteStringAt(handle, 114, String(bytes, 2));
      EXPECT_EQ(answer, c.error);
      EXPECT_EQ(LastError(), c.extended);
      EXPECT_EQ(dos.Count("Write") + dos.Count("Read"), 0u);
      EXPECT_EQ(dos.Count("ReleaseVmTimeSlice"), 0u) << "no waiting";
    }
  }
  EXPECT_EQ(file()[114], 114);
  // Both the write and the unlock are made to fail, with different codes, to show which of the two
  // is reported.
  dos.Fail("Write", 39);
  dos.Fail("UnlockRegion", 33);
  const uint8_t word[2] = {1, 2};
  EXPECT_EQ(WriteAt(handle, 114, 2, word), 39);
  EXPECT_EQ(LastError(), 39) << "the unlock's failure changes nothing";
}

// kRetryLimit + 1 refusals use up the first try and each retry. Unlike error 1, a lock still held
// by another at the limit stops the write.
TEST_F(TransferTest, ALockNeverReleasedWritesNothingAndGivesTheLockViolation) {
  dos.Fail("LockRegion", 33, kRetryLimit + 1);
  const uint8_t word[2] = {0xEE, 0xEE};
  EXPECT_EQ(WriteAt(handle, 114, 2, word), 33);
  EXPECT_EQ(dos.Count("LockRegion"), kRetryLimit + 1u);
  EXPECT_EQ(dos.Count("Write"), 0u);
  EXPECT_EQ(file()[114], 114);
}

// Two refusals and a success make three writes between one lock and one unlock, so no other
// program can take the region between the tries.
TEST_F(TransferTest, AWriteRefusedForAWhileIsReissuedUnderTheSameLock) {
  dos.Fail("Write", 5, 2);
  const uint8_t word[2] = {1, 2};
  EXPECT_EQ(WriteAt(handle, 114, 2, word), 2);
  EXPECT_EQ(dos.Count("LockRegion"), 1u);
  EXPECT_EQ(dos.Count("Write"), 3u);
  EXPECT_EQ(dos.Count("UnlockRegion"), 1u);
}

// Giving up does not skip the unlock; without it the region would stay locked to other programs
// while the handle is open.
TEST_F(TransferTest, AFailedWriteIsStillUnlockedAndGivesItsError) {
  dos.Fail("Write", 5, kRetryLimit + 1);
  const uint8_t word[2] = {1, 2};
  EXPECT_EQ(WriteAt(handle, 114, 2, word), 5);
  EXPECT_EQ(dos.Count("UnlockRegion"), 1u);
}

// In DOS a write of zero bytes sets the file's length to the current position: here it cuts 408
// bytes to 100, then extends them to 500. No bytes are transferred, so the buffer may be null and
// there is no region to lock. WriteRecord, by contrast, ignores a length of 0.
TEST_F(TransferTest, WriteAtCountZeroSetsTheLengthWithoutALock) {
  WriteAt(handle, 100, 0, nullptr);
  EXPECT_EQ(file().size(), 100u);
  WriteAt(handle, 500, 0, nullptr);
  EXPECT_EQ(file().size(), 500u);
  EXPECT_EQ(dos.Count("LockRegion"), 0u);
  EXPECT_EQ(dos.Count("UnlockRegion"), 0u);
}

}  // namespace
