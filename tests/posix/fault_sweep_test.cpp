// Every system call of a DOS call sequence failed in turn, with each of a few errnos: the
// host answers a DOS error, never a success it did not have, changes nothing it was not
// asked to, and leaves no descriptor behind.
#include <dirent.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "drive_tree.h"
#include "fault_injection.h"
#include "host.h"
#include "modes.h"

using namespace sharedfile;

namespace {

const std::string kOriginal = std::string(114, '.') + "xy" + std::string(20, '.');

int OpenDescriptors() {
  int count = 0;
  DIR* fds = opendir("/proc/self/fd");
  while (readdir(fds) != nullptr) ++count;
  closedir(fds);
  return count;
}

bool DosError(const host::Reply& reply) {
  return reply.failed && reply.value != 0 && reply.value < 0x100;
}

// A record's update as the upgrade makes it, then a new file: what each write answered.
struct Outcome {
  bool updated = false;  // the record's write answered success, all of it
  bool created = false;  // the new file's write answered success, all of it
};

Outcome UpdateARecordAndCreateAFile() {
  Outcome outcome;
  auto check = [](const host::Reply& reply, const char* call) {
    EXPECT_TRUE(!reply.failed || DosError(reply)) << call << " answered " << reply.value;
    return reply;
  };
  check(host::FindFirst("BBS\\*.*", 0), "find first");
  check(host::FindNext(), "find next");
  const host::Reply open = check(host::Open("BBS\\DATA.DAT", kRunMode), "open");
  const auto h = static_cast<host::Handle>(open.failed ? 0xFFFF : open.value);
  check(host::Seek(h, host::kSeekFromEnd, 0), "seek");
  check(host::Seek(h, host::kSeekFromStart, 114), "seek");
  char word[2];
  check(host::Read(h, 2, word), "read");
  check(host::Seek(h, host::kSeekFromStart, 114), "seek");
  check(host::LockRegion(h, 114, 2), "lock");
  const host::Reply write = check(host::Write(h, 2, "AB"), "write");
  outcome.updated = !write.failed && write.value == 2;
  check(host::UnlockRegion(h, 114, 2), "unlock");
  uint16_t time, date;
  check(host::GetFileTime(h, time, date), "get time");
  check(host::Close(h), "close");

  const host::Reply create = check(host::Create("BBS\\NEW.DAT", 0), "create");
  const auto n = static_cast<host::Handle>(create.failed ? 0xFFFF : create.value);
  const host::Reply written = check(host::Write(n, 3, "new"), "write");
  outcome.created = !written.failed && written.value == 3;
  check(host::Close(n), "close");
  return outcome;
}

TEST(PosixFaultSweep, EveryCallFailedInTurn) {
  uint64_t calls = 0;
  {
    DriveTree tree;
    tree.File("BBS/DATA.DAT", kOriginal);
    const fault::ArmedFault none(fault::Fault{});
    const Outcome outcome = UpdateARecordAndCreateAFile();
    ASSERT_TRUE(outcome.updated && outcome.created);
    calls = fault::Calls();
  }
  ASSERT_GT(calls, 20u);
  for (int error : {EIO, ENOSPC, EACCES, EAGAIN}) {
    for (uint64_t k = 1; k <= calls; ++k) {
      SCOPED_TRACE("call " + std::to_string(k) + " failing with errno " + std::to_string(error));
      DriveTree tree;
      tree.File("BBS/DATA.DAT", kOriginal);
      const int descriptors = OpenDescriptors();
      Outcome outcome;
      {
        fault::Fault failing;
        failing.call = k;
        failing.error = error;
        const fault::ArmedFault armed(failing);
        outcome = UpdateARecordAndCreateAFile();
        EXPECT_TRUE(fault::Reached());
      }
      // Only the two bytes asked for change, and only when their write answered success.
      const std::string data = tree.Contents("BBS/DATA.DAT");
      const std::string updated = kOriginal.substr(0, 114) + "AB" + kOriginal.substr(116);
      EXPECT_EQ(data, outcome.updated ? updated : kOriginal);
      if (outcome.created) {
        EXPECT_EQ(tree.Contents("BBS/NEW.DAT"), "new");
      }
      EXPECT_EQ(OpenDescriptors(), descriptors);
    }
  }
}

}  // namespace
