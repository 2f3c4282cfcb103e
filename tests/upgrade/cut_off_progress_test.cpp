// The run's progress file, end to end with the real utility and real other programs: a plain
// run finishes a run that was cut off, records another program changed meanwhile are named
// and left, a second run at once changes nothing, --from is checked against what is known,
// a finished run is no cut-off one, a copy put back is not taken for the file, and a folder
// that cannot hold the progress file changes nothing.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sharedfile/sharedfile.h>

#include "board.h"
#include "drive_tree.h"
#include "header_format.h"
#include "holder.h"
#include "outputs.h"
#include "program.h"
#include "progress.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr size_t kGroup = kGroupRecords;  // records in a group, as the utility keeps them

const std::string kPath = "C:\\BBS\\GLOBAL\\SYSTEM\\MESSAGES.HDR";

uint16_t WordOfFile(const fs::path& file, size_t record) {
  uint16_t word = 0;
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0 && pread(fd, &word, 2, static_cast<off_t>(WordOffset(record))) != 2) word = 0;
  if (fd >= 0) close(fd);
  return word;
}

// Puts bytes back into file in place, as a copy command does (the same inode).
void CopyOver(const fs::path& file, const std::vector<uint8_t>& bytes) {
  WriteFile(file, bytes);
}

class Progress : public testing::Test {
 protected:
  TempTree tree;
  const fs::path system = HeaderIn(tree.root()).parent_path();
  const fs::path header = system / "MESSAGES.HDR";
  const fs::path progress = system / "UPGRADE.RUN";

  RunResult Run(std::vector<std::string> arguments = {}) {
    return RunProgram(UPGRADE_BINARY, arguments, tree.root());
  }

  // A run not waited for, its output thrown away.
  Started Start() {
    StartOptions options;
    options.cwd = tree.root();
    options.out = Stream::Null();
    return StartProgram(UPGRADE_BINARY, {}, options);
  }

  // Waits until the word of record (counted from 1) is no longer was: the run got past it.
  bool Past(size_t record, uint16_t was) {
    for (auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(1ms))
      if (WordOfFile(header, record) != was) return true;
    return false;
  }

  // A run killed while it waits for record at (counted from 1), which another program
  // holds: the records before it are adjusted.
  void CutOffAt(size_t at) {
    const std::vector<uint8_t> start = ReadFile(header);
    WordLockHolder holder(header, WordOffset(at));
    ASSERT_TRUE(holder.holding());
    Started run = Start();
    // Before the first record there is no word to watch: the run is soon waiting.
    if (at == 1) std::this_thread::sleep_for(300ms);
    if (at > 1) {
      ASSERT_TRUE(Past(at - 1, WordAt(start, WordOffset(at - 1))));
    }
    std::this_thread::sleep_for(50ms);
    kill(run.pid(), SIGKILL);
    run.Wait();
    holder.Release();
    ASSERT_EQ(ReadFile(header), Adjusted(start, 1, 1, at)) << "cut off after " << at - 1;
  }
};

std::string CutOffLine(size_t after, size_t of) {
  return "a run on this file was cut off after " + std::to_string(after) + " of " +
         std::to_string(of) + " records; finishing it\r\n";
}

// Killed at several moments of a large run, and in a run that finishes one: a plain run
// finishes it, every word exactly one more (see also cut_off_kill_test.cpp). Here the moments
// are chosen: before any record, inside a group, at a group's end, past the last record.
TEST_F(Progress, APlainRunFinishesARunCutOffAnywhere) {
  constexpr size_t kRecords = 3 * kGroup + 100;
  const std::vector<uint8_t> before = BoardBytes(kRecords);
  for (size_t at : {size_t{1}, size_t{17}, kGroup + 1, 2 * kGroup + 7, kRecords}) {
    SCOPED_TRACE("cut off at record " + std::to_string(at));
    WriteFile(header, before);
    CutOffAt(at);
    const RunResult rest = Run();
    EXPECT_EQ(rest.status, 0) << rest.out;
    // Cut off before its first group was on the disk, the run had changed nothing.
    EXPECT_EQ(rest.out,
              std::string(kWarnings) + (at == 1 ? "" : CutOffLine(at - 1, kRecords)) + kDoneLine);
    EXPECT_EQ(ReadFile(header), Adjusted(before, 1));
    EXPECT_FALSE(fs::exists(progress));
  }
}

// Stopped (SIGSTOP) at a random moment inside a group of a large run, another program then
// changes the word of a record the run had adjusted and of one it had not yet, both in that
// group, and the run is killed. The plain run after it names both, leaves them as that
// program wrote them, and finishes the rest.
TEST_F(Progress, RecordsChangedByAnotherProgramInTheCutOffGroupAreNamedAndLeft) {
  constexpr size_t kRecords = 200'000;
  const std::vector<uint8_t> before = BoardBytes(kRecords);
  std::mt19937 random(std::random_device{}());
  for (int attempt = 0; attempt < 20; ++attempt) {
    WriteFile(header, before);
    fs::remove(progress);
    Started run = Start();
    std::this_thread::sleep_for(std::chrono::microseconds(50'000 + random() % 400'000));
    kill(run.pid(), SIGSTOP);
    // Where it got to: the adjusted records come first.
    const std::vector<uint8_t> now = ReadFile(header);
    size_t done = 0;
    while (done < kRecords &&
           WordAt(now, WordOffset(done + 1)) != WordAt(before, WordOffset(done + 1)))
      ++done;
    if (done % kGroup < 20 || done % kGroup > kGroup - 20 || done + kGroup > kRecords) {
      kill(run.pid(), SIGKILL);
      run.Wait();
      continue;
    }
    SCOPED_TRACE("stopped after " + std::to_string(done) + " records");
    // records counted from 1: done - 10 is adjusted, done + 10 is not
    const size_t adjusted = done - 10, untouched = done + 10;
    {
      Holder other([&] {
        const int fd = open(header.c_str(), O_RDWR | O_CLOEXEC);
        bool wrote = fd >= 0;
        for (auto [record, value] :
             {std::pair{adjusted, uint16_t{0x1234}}, {untouched, uint16_t{0x4321}}}) {
          struct flock lock = {};
          lock.l_type = F_WRLCK;
          lock.l_start = static_cast<off_t>(WordOffset(record));
          lock.l_len = 2;
          wrote = wrote && fcntl(fd, F_OFD_SETLK, &lock) == 0 &&
                  pwrite(fd, &value, 2, lock.l_start) == 2;
          lock.l_type = F_UNLCK;
          fcntl(fd, F_OFD_SETLK, &lock);
        }
        return wrote;
      });
      ASSERT_TRUE(other.holding());
      other.Release();
    }
    kill(run.pid(), SIGKILL);
    run.Wait();

    const RunResult rest = Run();
    EXPECT_EQ(rest.status, 0);
    EXPECT_EQ(rest.out, std::string(kWarnings) + CutOffLine(done, kRecords) + "done. Records " +
                            std::to_string(adjusted) + " and " + std::to_string(untouched) +
                            " were changed by another program while the run was cut off; left "
                            "as they are: check them.\r\n");
    std::vector<uint8_t> expected = Adjusted(before, 1);
    SetWordAt(expected, WordOffset(adjusted), 0x1234);
    SetWordAt(expected, WordOffset(untouched), 0x4321);
    EXPECT_EQ(ReadFile(header) == expected, true) << "every other word one more";
    EXPECT_FALSE(fs::exists(progress));
    return;
  }
  GTEST_SKIP() << "no stop fell inside a group";
}

// A run started while another goes on says so and changes nothing: status 1, or 2 with
// --from. The live run is told by its open, denied to others, and, where sharing modes do
// not reach (a DOS emulator's run), by the lock on its progress file alone.
TEST_F(Progress, ASecondRunAtOnceChangesNothing) {
  constexpr size_t kRecords = 300;
  const std::vector<uint8_t> before = BoardBytes(kRecords);
  WriteFile(header, before);
  const std::string inProgress = std::string(kWarnings) + kPath +
                                 " is being upgraded by another run; nothing was changed.\r\n";
  {
    WordLockHolder holder(header, WordOffset(100));
    ASSERT_TRUE(holder.holding());
    Started first = Start();
    ASSERT_TRUE(Past(99, WordAt(before, WordOffset(99))));
    const std::vector<uint8_t> meanwhile = ReadFile(header);
    const RunResult plain = Run();
    EXPECT_EQ(plain.status, 1);
    EXPECT_EQ(plain.out, inProgress);
    const RunResult from = Run({"--from", "100"});
    EXPECT_EQ(from.status, 2);
    EXPECT_EQ(from.out, inProgress);
    EXPECT_EQ(ReadFile(header), meanwhile);
    holder.Release();
    EXPECT_EQ(ExitStatus(first.Wait()), 0);
    EXPECT_EQ(ReadFile(header), Adjusted(before, 1)) << "the first run's one, and no more";
  }
  {
    // Only the lock on the progress file, as a run in a DOS emulator holds it.
    WriteFile(progress, {});
    Holder holder([&] {
      const int fd = open(progress.c_str(), O_RDWR | O_CLOEXEC);
      struct flock lock = {};
      lock.l_type = F_WRLCK;
      lock.l_start = kRunLock;  // the run's own byte
      lock.l_len = 1;
      return fd >= 0 && fcntl(fd, F_OFD_SETLK, &lock) == 0;
    });
    ASSERT_TRUE(holder.holding());
    const RunResult plain = Run();
    EXPECT_EQ(plain.status, 1);
    EXPECT_EQ(plain.out, inProgress);
    EXPECT_EQ(ReadFile(header), Adjusted(before, 1));
    EXPECT_TRUE(fs::exists(progress)) << "the other run's";
  }
}

// Whether the program has ended, left to be waited for.
bool Ended(const Started& program) {
  siginfo_t info = {};
  return waitid(P_PID, static_cast<id_t>(program.pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == program.pid();
}

// Two runs started together, again and again, on a board under load: another program holds
// the header open deny-write as they start, so that both wait to open it, and lets go once
// one of them has ended (or after a while). One adjusts, the other is told of it at once and
// changes nothing, never both (every word one more a pair). One that waited at the open
// found the first one done and its progress file gone, and adjusted again.
TEST_F(Progress, TwoRunsStartedTogetherNeverBothAdjust) {
  constexpr size_t kRecords = 300;
  constexpr int kPairs = 200;
  const std::vector<uint8_t> before = BoardBytes(kRecords);
  WriteFile(header, before);
  int told = 0;
  for (int pair = 1; pair <= kPairs; ++pair) {
    Holder other([&] {
      return chdir(tree.root().c_str()) == 0 &&
             sharedfile::OpenExisting(Text(kPath.c_str()),
                                      sharedfile::kReadAccess | sharedfile::kShareDenyWrite) > 0;
    });
    ASSERT_TRUE(other.holding());
    StartOptions options;
    options.cwd = tree.root();
    options.out = Stream::Pipe();
    Started a = StartProgram(UPGRADE_BINARY, {}, options);
    Started b = StartProgram(UPGRADE_BINARY, {}, options);
    for (auto end = std::chrono::steady_clock::now() + 300ms;
         std::chrono::steady_clock::now() < end && !Ended(a) && !Ended(b);)
      std::this_thread::sleep_for(1ms);
    other.Release();
    const std::string saidA = ReadAll(a.out()), saidB = ReadAll(b.out());
    const int statusA = ExitStatus(a.Wait()), statusB = ExitStatus(b.Wait());
    const std::vector<uint8_t> now = ReadFile(header);
    size_t wrong = 0;
    for (size_t r = 1; r <= kRecords; ++r)
      if (WordAt(now, WordOffset(r)) != static_cast<uint16_t>(WordAt(before, WordOffset(r)) + pair))
        ++wrong;
    ASSERT_EQ(wrong, 0u) << "pair " << pair << ":\n" << saidA << saidB;
    ASSERT_EQ(statusA + statusB, 1) << "pair " << pair << ":\n" << saidA << saidB;
    told += saidA.find("is being upgraded by another run") != std::string::npos ||
            saidB.find("is being upgraded by another run") != std::string::npos;
  }
  EXPECT_EQ(told, kPairs);
  EXPECT_FALSE(fs::exists(progress));
}

// An ext4 image of the test's own on a loop device, mounted at a folder: the board's disk.
// Mounted again on another loop device, as a disk comes back after a power cut, the files
// are the same and the device number is another. Needs root; taken down with the test.
class LoopDisk {
 public:
  explicit LoopDisk(const fs::path& dir)
      : dir_(dir), image_(dir / "disk.img"), mount_(dir / "disk") {
    fs::create_directories(mount_);
    ok_ = Shell("truncate -s 64M " + image_.string() + " && mkfs.ext4 -q " + image_.string()) &&
          Attach() && Mount();
  }
  ~LoopDisk() {
    Unmount();
    for (const std::string& device : devices_) Shell("losetup -d " + device);
  }
  bool ok() const { return ok_; }
  const fs::path& mount() const { return mount_; }
  // Unmounted, and mounted again on another loop device (the first stays attached, so that
  // the next free one is another).
  bool Remount() { return Unmount() && Attach() && Mount(); }

 private:
  static bool Shell(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
  }
  bool Attach() {
    const std::string out = dir_ / "device";
    if (std::system(
            ("losetup -f --show " + image_.string() + " >" + out + " 2>/dev/null").c_str()) != 0)
      return false;
    const std::vector<uint8_t> bytes = ReadFile(out);
    std::string device(bytes.begin(), bytes.end());
    while (!device.empty() && device.back() == '\n') device.pop_back();
    devices_.push_back(device);
    return !device.empty();
  }
  bool Mount() { return mounted_ = Shell("mount " + devices_.back() + " " + mount_.string()); }
  bool Unmount() {
    if (mounted_) mounted_ = !Shell("umount " + mount_.string());
    return !mounted_;
  }
  fs::path dir_, image_, mount_;
  std::vector<std::string> devices_;
  bool ok_ = false, mounted_ = false;
};

// A run cut off on a disk that then comes back under another device number (its loop
// device another, its inodes the same): a plain run knows the file and finishes it exactly.
TEST_F(Progress, ARunCutOffIsFinishedOnTheDiskMountedAgainElsewhere) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a disk image needs root";
  TempTree place;
  LoopDisk disk(place.root());
  if (!disk.ok()) GTEST_SKIP() << "no ext4 image on a loop device here";
  const fs::path board = disk.mount();
  const fs::path onDisk = HeaderIn(board);
  fs::create_directories(onDisk.parent_path());
  constexpr size_t kRecords = 2 * kGroup + 100;
  constexpr size_t kAt = kGroup + 17;
  const std::vector<uint8_t> before = BoardBytes(kRecords);
  WriteFile(onDisk, before);
  struct stat first = {};
  ASSERT_EQ(stat(onDisk.c_str(), &first), 0);
  {
    WordLockHolder holder(onDisk, WordOffset(kAt));
    ASSERT_TRUE(holder.holding());
    StartOptions options;
    options.cwd = board;
    options.out = Stream::Null();
    Started run = StartProgram(UPGRADE_BINARY, {}, options);
    for (auto end = std::chrono::steady_clock::now() + 30s;
         std::chrono::steady_clock::now() < end &&
         WordAt(ReadFile(onDisk), WordOffset(kAt - 1)) == WordAt(before, WordOffset(kAt - 1));)
      std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(50ms);
    kill(run.pid(), SIGKILL);
    run.Wait();
    EXPECT_EQ(holder.Release(), 0);
  }
  ASSERT_EQ(ReadFile(onDisk), Adjusted(before, 1, 1, kAt));
  ASSERT_TRUE(disk.Remount());
  struct stat again = {};
  ASSERT_EQ(stat(onDisk.c_str(), &again), 0);
  EXPECT_NE(again.st_dev, first.st_dev) << "mounted on another device";
  EXPECT_EQ(again.st_ino, first.st_ino);
  const RunResult rest = RunProgram(UPGRADE_BINARY, {}, board);
  EXPECT_EQ(rest.status, 0) << rest.out;
  EXPECT_EQ(rest.out, std::string(kWarnings) + CutOffLine(kAt - 1, kRecords) + kDoneLine);
  EXPECT_EQ(ReadFile(onDisk), Adjusted(before));
  EXPECT_FALSE(fs::exists(onDisk.parent_path() / "UPGRADE.RUN"));
}

// After a run cut off after record 16: --from 17 agrees and finishes it as a plain run
// does; any other record is refused, and says what is known and what to run.
TEST_F(Progress, FromIsCheckedAgainstTheCutOffRun) {
  constexpr size_t kRecords = 200;
  const std::vector<uint8_t> before = BoardBytes(kRecords);
  WriteFile(header, before);
  CutOffAt(17);
  const std::vector<uint8_t> cutHeader = ReadFile(header), cutProgress = ReadFile(progress);
  const struct {
    std::vector<std::string> arguments;
    int status;
    std::string said;
  } rows[] = {
      {{"--from", "17"}, 0, kDoneLine}, {{}, 0, CutOffLine(16, kRecords) + kDoneLine},
      {{"--from", "16"}, 2, ""},        {{"--from", "18"}, 2, ""},
      {{"--from", "1"}, 2, ""},         {{"--from", "200"}, 2, ""},
  };
  for (const auto& row : rows) {
    const std::string given = row.arguments.empty() ? "plain" : row.arguments[1];
    SCOPED_TRACE(given);
    CopyOver(header, cutHeader);
    WriteFile(progress, cutProgress);
    const RunResult run = Run(row.arguments);
    EXPECT_EQ(run.status, row.status);
    if (row.status == 0) {
      EXPECT_EQ(run.out, std::string(kWarnings) + row.said);
      EXPECT_EQ(ReadFile(header), Adjusted(before, 1));
      EXPECT_FALSE(fs::exists(progress));
    } else {
      EXPECT_EQ(run.out, std::string(kWarnings) + "upgrade --from " + given +
                             " does not agree with the run on this file that was cut off after "
                             "16 of 200 records; nothing was changed; to finish it, run: "
                             "upgrade\r\n");
      EXPECT_EQ(ReadFile(header), cutHeader);
      EXPECT_EQ(ReadFile(progress), cutProgress);
    }
  }
}

// A run that finished leaves nothing to finish: a plain run after it is a second run, and
// adds one again, saying what any run says.
TEST_F(Progress, AFinishedRunIsNoCutOffOne) {
  const std::vector<uint8_t> before = BoardBytes(3 * kGroup - 72);
  WriteFile(header, before);
  for (uint16_t runs = 1; runs <= 2; ++runs) {
    const RunResult run = Run();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, std::string(kWarnings) + kDoneLine);
    EXPECT_EQ(ReadFile(header), Adjusted(before, runs));
    EXPECT_FALSE(fs::exists(progress));
  }
}

// The file before the run put back over the cut-off one, copied in place (the same inode:
// the words the last group's predecessor left tell it) or renamed in (another inode, also
// where the run was cut off in its first group): not taken for it. A plain run and --from
// are refused; --from 1 upgrades the copy as a whole.
TEST_F(Progress, ACopyPutBackIsNotTakenForTheCutOffFile) {
  constexpr size_t kRecords = 3 * kGroup - 72;
  constexpr size_t kInSecond = kGroup + kGroup / 2;  // a record inside the second group
  const std::vector<uint8_t> before = BoardBytes(kRecords);
  // What is known of the run (its last group, which ends before the record it met held),
  // what to check, and no --from.
  auto otherFile = [&](size_t cutAt) {
    return std::string(kWarnings) + kPath +
           " is not the file of the run that was cut off in records " +
           std::to_string(cutAt > kGroup ? kGroup + 1 : 1) + " to " + std::to_string(cutAt - 1) +
           " of " + std::to_string(kRecords) +
           " (a copy put back?); nothing was changed; check which copy holds that run's "
           "changes\r\n";
  };
  const struct {
    const char* what;
    size_t cutAt;
    bool renamed;
  } rows[] = {
      {"copied over, cut off in the second group", kInSecond, false},
      {"renamed over, cut off in the second group", kInSecond, true},
      {"renamed over, cut off in the first group", 17, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    WriteFile(header, before);
    CutOffAt(row.cutAt);
    if (row.renamed) {
      WriteFile(system / "COPY.HDR", before);
      fs::rename(system / "COPY.HDR", header);
    } else {
      CopyOver(header, before);
    }
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{},
          std::vector<std::string>{"--from", std::to_string(kInSecond)}}) {
      const RunResult run = Run(arguments);
      EXPECT_EQ(run.status, 2);
      EXPECT_EQ(run.out, otherFile(row.cutAt));
      EXPECT_EQ(ReadFile(header), before);
    }
    const RunResult whole = Run({"--from", "1"});
    EXPECT_EQ(whole.status, 0);
    EXPECT_EQ(whole.out, std::string(kWarnings) + kDoneLine);
    EXPECT_EQ(ReadFile(header), Adjusted(before, 1));
    EXPECT_FALSE(fs::exists(progress));
  }
}

// A progress file that cannot be had (a folder in its place, a read-only file): said so,
// nothing changed, status 1.
TEST_F(Progress, WhereTheProgressFileCannotBeKeptNothingIsChanged) {
  const std::vector<uint8_t> before = BoardBytes(50);
  for (bool folder : {true, false}) {
    SCOPED_TRACE(folder ? "a folder" : "a read-only file");
    WriteFile(header, before);
    fs::remove_all(progress);
    if (folder) {
      fs::create_directory(progress);
    } else {
      WriteFile(progress, {1, 2, 3});
      fs::permissions(progress, fs::perms::owner_read | fs::perms::group_read);
    }
    const RunResult run = Run();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, std::string(kWarnings) +
                           "C:\\BBS\\GLOBAL\\SYSTEM\\UPGRADE.RUN could not be kept for the run's "
                           "progress (access denied); nothing was changed.\r\n");
    EXPECT_EQ(ReadFile(header), before);
    EXPECT_TRUE(fs::exists(progress));
    fs::permissions(progress, fs::perms::owner_all);
  }
}

}  // namespace
