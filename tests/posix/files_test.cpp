// DOS handles on the Linux host: the handle table, access modes, the file pointer, reads,
// writes, a write of nothing, time stamps; and the services that are not files.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "drive_tree.h"
#include "holder.h"
#include "host.h"
#include "modes.h"
#include "posix/calls.h"
#include "posix/posix.h"

using namespace sharedfile;

namespace {

host::Handle OpenAs(const char* name, uint8_t mode) {
  const host::Reply reply = host::Open(name, mode);
  EXPECT_FALSE(reply.failed) << name << ": error " << reply.value;
  return static_cast<host::Handle>(reply.value);
}

uint32_t Error(const host::Reply& reply) {
  return reply.failed ? reply.value : 0;
}

class PosixFiles : public ::testing::Test {
 protected:
  void SetUp() override { tree_.File("DATA.DAT", "0123456789"); }
  DriveTree tree_;
};

TEST_F(PosixFiles, HandlesStartAtFiveAndCloseOnce) {
  const host::Handle first = OpenAs("DATA.DAT", 0x40);
  const host::Handle second = OpenAs("DATA.DAT", 0x40);
  EXPECT_EQ(first, 5);
  EXPECT_EQ(second, 6);
  EXPECT_EQ(Error(host::Close(first)), 0u);
  EXPECT_EQ(Error(host::Close(first)), kInvalidHandle);
  EXPECT_EQ(OpenAs("DATA.DAT", 0x40), 5);  // the lowest free handle again
  char byte;
  for (host::Handle bad : {3, 4, 7, 254, 255, 9999}) {
    EXPECT_EQ(Error(host::Read(bad, 1, &byte)), kInvalidHandle) << bad;
    EXPECT_EQ(Error(host::Write(bad, 1, &byte)), kInvalidHandle) << bad;
    EXPECT_EQ(Error(host::Seek(bad, 0, 0)), kInvalidHandle) << bad;
    EXPECT_EQ(Error(host::Close(bad)), kInvalidHandle) << bad;
  }
}

TEST_F(PosixFiles, TooManyOpenFiles) {
  std::vector<host::Handle> handles;
  host::Reply reply;
  while (!(reply = host::Open("DATA.DAT", 0x40)).failed && handles.size() < 1000)
    handles.push_back(static_cast<host::Handle>(reply.value));
  EXPECT_EQ(reply.value, 4u);
  EXPECT_EQ(handles.size(), 250u);  // handles 5 to 254
  for (host::Handle h : handles) host::Close(h);
}

// The descriptor is open for reading and writing; the DOS access mode decides.
TEST_F(PosixFiles, AccessModeIsKept) {
  const host::Handle reader = OpenAs("DATA.DAT", 0x40);
  const host::Handle writer = OpenAs("DATA.DAT", 0x41);
  char buffer[4];
  EXPECT_EQ(Error(host::Write(reader, 1, "x")), kAccessDenied);
  EXPECT_EQ(Error(host::Write(reader, 0, "")), kAccessDenied);
  EXPECT_EQ(Error(host::Read(writer, 4, buffer)), kAccessDenied);
  EXPECT_EQ(host::Write(writer, 2, "ab").value, 2u);
  EXPECT_EQ(host::Read(reader, 4, buffer).value, 4u);
  EXPECT_EQ(std::string(buffer, 4), "ab23");
  EXPECT_EQ(tree_.Contents("DATA.DAT"), "ab23456789");
}

TEST_F(PosixFiles, FilePointer) {
  const host::Handle h = OpenAs("DATA.DAT", kReadWriteDenyNone);
  struct {
    uint8_t method;
    int32_t offset;
    uint32_t position;
  } const seeks[] = {
      {host::kSeekFromStart, 4, 4},           {host::kSeekFromCurrent, 3, 7},
      {host::kSeekFromCurrent, -2, 5},        {host::kSeekFromEnd, 0, 10},
      {host::kSeekFromEnd, -10, 0},           {host::kSeekFromEnd, 90, 100},
      {host::kSeekFromStart, -1, 0xFFFFFFFF},  // from the start the offset is unsigned
  };
  for (const auto& s : seeks) {
    const host::Reply reply = host::Seek(h, s.method, s.offset);
    EXPECT_FALSE(reply.failed);
    EXPECT_EQ(reply.value, s.position) << int{s.method} << " " << s.offset;
  }
  EXPECT_EQ(Error(host::Seek(h, 3, 0)), 1u);

  // Below the start is allowed; the transfers then fail and nothing moves.
  ASSERT_EQ(host::Seek(h, host::kSeekFromStart, 2).value, 2u);
  EXPECT_EQ(host::Seek(h, host::kSeekFromCurrent, -5).value, 0xFFFFFFFDu);
  char buffer[4] = {'#', '#', '#', '#'};
  EXPECT_TRUE(host::Read(h, 4, buffer).failed);
  EXPECT_EQ(std::string(buffer, 4), "####");
  EXPECT_TRUE(host::Write(h, 4, "abcd").failed);
  EXPECT_TRUE(host::Write(h, 0, "").failed);
  EXPECT_EQ(tree_.Contents("DATA.DAT"), "0123456789");
  // Moved back, all is well again.
  EXPECT_EQ(host::Seek(h, host::kSeekFromCurrent, 5).value, 2u);
  EXPECT_EQ(host::Read(h, 4, buffer).value, 4u);
  EXPECT_EQ(std::string(buffer, 4), "2345");
  EXPECT_EQ(host::Seek(h, host::kSeekFromCurrent, 0).value, 6u);
}

TEST_F(PosixFiles, ReadsAtAndPastTheEnd) {
  const host::Handle h = OpenAs("DATA.DAT", 0x40);
  char buffer[8];
  std::string(8, '#').copy(buffer, 8);
  host::Seek(h, host::kSeekFromStart, 7);
  EXPECT_EQ(host::Read(h, 8, buffer).value, 3u);
  EXPECT_EQ(std::string(buffer, 8), "789#####");
  EXPECT_EQ(host::Read(h, 8, buffer).value, 0u);
  host::Seek(h, host::kSeekFromStart, 100);
  EXPECT_EQ(host::Read(h, 8, buffer).value, 0u);
  EXPECT_EQ(host::Read(h, 0, buffer).value, 0u);
  EXPECT_EQ(std::string(buffer, 8), "789#####");
}

// A write of nothing sets the length to the file pointer, shorter or longer.
TEST_F(PosixFiles, WriteOfNothingSetsTheLength) {
  const host::Handle h = OpenAs("DATA.DAT", kReadWriteDenyNone);
  host::Seek(h, host::kSeekFromStart, 4);
  EXPECT_EQ(host::Write(h, 0, nullptr).value, 0u);
  EXPECT_EQ(tree_.Contents("DATA.DAT"), "0123");
  host::Seek(h, host::kSeekFromStart, 6);
  EXPECT_EQ(host::Write(h, 0, nullptr).value, 0u);
  EXPECT_EQ(tree_.Contents("DATA.DAT"), std::string("0123\0\0", 6));
  // Writing past the end fills the gap with zeros, as a longer length does.
  host::Seek(h, host::kSeekFromStart, 8);
  EXPECT_EQ(host::Write(h, 1, "z").value, 1u);
  EXPECT_EQ(tree_.Contents("DATA.DAT"), std::string("0123\0\0\0\0z", 9));
}

TEST_F(PosixFiles, CreateOpensForReadingAndWriting) {
  const host::Reply created = host::Create("NEW.DAT", 0);
  ASSERT_FALSE(created.failed);
  const auto h = static_cast<host::Handle>(created.value);
  EXPECT_EQ(host::Write(h, 3, "abc").value, 3u);
  host::Seek(h, host::kSeekFromStart, 0);
  char buffer[3];
  EXPECT_EQ(host::Read(h, 3, buffer).value, 3u);
  host::Close(h);
  // Created read-only: the handle still writes; the file is read-only afterwards.
  const host::Reply readOnly = host::Create("RO.DAT", host::kAttrReadOnly);
  ASSERT_FALSE(readOnly.failed);
  EXPECT_EQ(host::Write(static_cast<host::Handle>(readOnly.value), 2, "ro").value, 2u);
  host::Close(static_cast<host::Handle>(readOnly.value));
  EXPECT_EQ(tree_.Contents("RO.DAT"), "ro");
  EXPECT_EQ(Error(host::Open("RO.DAT", 0x02)), kAccessDenied);
}

// Time stamps in DOS's packed local time: set and read back through a handle; the host's
// own times outside DOS's years are held to its first and last moment.
TEST_F(PosixFiles, TimeStamps) {
  const host::Handle h = OpenAs("DATA.DAT", kReadWriteDenyNone);
  struct {
    uint16_t time, date;
  } const stamps[] = {
      {(14 << 11) | (37 << 5) | 5, (44 << 9) | (3 << 5) | 5},      // 2024-03-05 14:37:10
      {0, (0 << 9) | (1 << 5) | 1},                                // 1980-01-01 00:00:00
      {(23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31},  // 2107-12-31 23:59:58
  };
  for (const auto& s : stamps) {
    ASSERT_FALSE(host::SetFileTime(h, s.time, s.date).failed);
    uint16_t time = 0, date = 0;
    ASSERT_FALSE(host::GetFileTime(h, time, date).failed);
    EXPECT_EQ(time, s.time);
    EXPECT_EQ(date, s.date);
    struct stat status;
    ASSERT_EQ(stat(tree_.Path("DATA.DAT").c_str(), &status), 0);
    EXPECT_EQ(status.st_mtime, host::posix::UnpackDosTime(s.time, s.date));
  }
  struct {
    time_t mtime;
    uint16_t time, date;
  } const clamped[] = {
      {0, 0, (1 << 5) | 1},                                                                // 1970
      {int64_t{7'000'000'000}, (23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31},  // 2191
  };
  for (const auto& c : clamped) {
    const struct timespec times[2] = {{0, UTIME_OMIT}, {c.mtime, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, "DATA.DAT", times, 0), 0);
    uint16_t time = 1, date = 1;
    ASSERT_FALSE(host::GetFileTime(h, time, date).failed);
    EXPECT_EQ(time, c.time);
    EXPECT_EQ(date, c.date);
  }
  uint16_t time, date;
  EXPECT_EQ(Error(host::GetFileTime(77, time, date)), kInvalidHandle);
  EXPECT_EQ(Error(host::SetFileTime(77, 0, 0)), kInvalidHandle);
}

TEST(PosixServices, DisplayCharWritesStandardOutput) {
  int captured[2];
  ASSERT_EQ(pipe(captured), 0);
  const int saved = dup(STDOUT_FILENO);
  dup2(captured[1], STDOUT_FILENO);
  host::DisplayChar('\a');
  host::DisplayChar('x');
  host::Write(host::kStandardOutput, 2, "ok");
  dup2(saved, STDOUT_FILENO);
  close(saved);
  close(captured[1]);
  char out[8] = {};
  EXPECT_EQ(read(captured[0], out, sizeof out), 4);
  EXPECT_EQ(std::string(out), "\axok");
  close(captured[0]);
}

// No DESQview here, and the machine's date is never changed: every date is refused.
TEST(PosixServices, SettingsThatChangeNothing) {
  EXPECT_EQ(host::SetDate(0x4445, 0x53, 0x51), 0xFF);
  EXPECT_EQ(host::SetDate(2024, 3, 5), 0xFF);
  EXPECT_EQ(host::CurrentDrive(), 2);
  EXPECT_FALSE(host::SetSharingRetry(3, 1).failed);
  EXPECT_EQ(host::posix::SharingRetry().retries, 3);
  EXPECT_FALSE(host::SetSharingRetry(5000, 5).failed);
  EXPECT_EQ(host::posix::SharingRetry().retries, 5000);
  EXPECT_EQ(host::posix::SharingRetry().pause, 5);
  host::DesqviewCall();
}

// About 18.2 ticks a second, counted against the same clock: the ticks between two reads
// of the word lie between those of the shortest and the longest time the reads can span.
TEST(PosixServices, ClockTicks) {
  auto now = [] {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
  };
  const double before = now();
  const uint16_t first = host::ClockTicks();
  const double afterFirst = now();
  usleep(300'000);
  const double beforeLast = now();
  const uint16_t last = host::ClockTicks();
  const double after = now();
  constexpr double kTicksPerSecond = 1193182.0 / 65536.0;
  const int ticks = static_cast<uint16_t>(last - first);
  EXPECT_GE(ticks, static_cast<int>((beforeLast - afterFirst) * kTicksPerSecond) - 1);
  EXPECT_LE(ticks, static_cast<int>((after - before) * kTicksPerSecond) + 1);
  EXPECT_GE(ticks, 4);  // 300 ms is 5.5 ticks
}

// Giving up the time slice yields the processor and sleeps not at all; a wait sleeps until
// the tick it waits for, and never wakes before it.
TEST(PosixServices, ReleaseYieldsAndAWaitSleepsToItsTick) {
  static int yields = 0, sleeps = 0;
  host::posix::SystemCall.sched_yield = [] {
    ++yields;
    return host::posix::kRealSystemCalls.sched_yield();
  };
  host::posix::SystemCall.nanosleep = [](const struct timespec* d, struct timespec* r) {
    ++sleeps;
    return host::posix::kRealSystemCalls.nanosleep(d, r);
  };
  host::ReleaseVmTimeSlice();
  EXPECT_EQ(yields, 1);
  EXPECT_EQ(sleeps, 0);
  for (uint16_t ticks : {1, 3}) {
    const uint16_t before = host::ClockTicks();
    host::SleepTicks(ticks);
    EXPECT_GE(static_cast<uint16_t>(host::ClockTicks() - before), ticks);
  }
  host::SleepTicks(0);
  EXPECT_EQ(sleeps, 2);
  host::posix::SystemCall = host::posix::kRealSystemCalls;
}

// The console is a terminal behind a standard handle; a file's handle never is, whatever
// descriptor number the file has underneath.
TEST(PosixServices, IsTerminal) {
  DriveTree tree;
  tree.File("DATA.DAT");
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(grantpt(terminal), 0);
  ASSERT_EQ(unlockpt(terminal), 0);
  const int secondary = open(ptsname(terminal), O_RDWR | O_NOCTTY);
  ASSERT_GE(secondary, 0);
  const int saved = dup(STDIN_FILENO);
  dup2(secondary, STDIN_FILENO);
  EXPECT_TRUE(host::IsTerminal(host::kStandardInput));
  const host::Handle file = OpenAs("DATA.DAT", 0x40);
  dup2(secondary, file);  // the descriptor of the same number is a terminal now
  EXPECT_FALSE(host::IsTerminal(file));
  close(file);
  host::Close(file);
  EXPECT_FALSE(host::IsTerminal(77));
  dup2(saved, STDIN_FILENO);
  close(saved);
  close(secondary);
  close(terminal);
}

TEST(PosixServices, HoldBreakKeepsTheProgramRunning) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    host::HoldBreak();
    for (int signal : {SIGINT, SIGQUIT, SIGHUP, SIGPIPE}) raise(signal);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
