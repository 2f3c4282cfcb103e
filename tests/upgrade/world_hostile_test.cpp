// The upgrade in a hostile tree, one row per fault: folders that cannot be listed, another
// program updating the same words under its own locks, several runs at once, files of 4 GiB
// and more, the file renamed over or removed mid-run, names that differ only in letter
// case, links out of the drive, a removed working directory and paths longer than Linux
// takes. Nothing is lost and no reason is false: each run says "done." with every word one
// more (and every other program's updates kept), or one line with the true reason.
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "board.h"
#include "fault_injection.h"
#include "holder.h"
#include "host.h"
#include "outputs.h"
#include "posix/calls.h"
#include "posix/posix.h"
#include "program.h"
#include "progress.h"
#include "upgrade.h"

using namespace sharedfile;

namespace fs = std::filesystem;

namespace {

constexpr const char* kPath = "C:\\BBS\\GLOBAL\\SYSTEM\\MESSAGES.HDR";
constexpr const char* kHeader = "BBS/GLOBAL/SYSTEM/MESSAGES.HDR";
// A whole group of records and most of a second.
constexpr size_t kRecords = 2 * kGroupRecords - 48;
// Headers, and folders on the way, that differ only in letter case.
constexpr const char* kLowerCase = "BBS/GLOBAL/SYSTEM/messages.hdr";
constexpr const char* kMixedCase = "BBS/GLOBAL/SYSTEM/Messages.Hdr";
constexpr const char* kLowerFolder = "BBS/global/SYSTEM/MESSAGES.HDR";
constexpr const char* kMixedFolder = "BBS/Global/SYSTEM/MESSAGES.HDR";

// The runner: a user without the right to read what a mode forbids (root gives it up).
constexpr uid_t kNobody = 65534;

// The runner's user, where the test runs as root; else the test's own.
std::optional<uid_t> Runner() {
  return geteuid() == 0 ? std::optional<uid_t>(kNobody) : std::nullopt;
}

// The utility as the runner reaches it: a copy in a folder of its own that everyone may
// enter, since the build tree may lie where only its owner can (a clone under /root).
const std::string& Utility() {
  static TempTree folder;
  static const std::string copy = [] {
    const fs::path path = folder.root() / "upgrade";
    fs::copy_file(UPGRADE_BINARY, path);
    fs::permissions(folder.root(), fs::perms::owner_all | fs::perms::group_read |
                                       fs::perms::group_exec | fs::perms::others_read |
                                       fs::perms::others_exec);
    return path.string();
  }();
  return copy;
}

// The utility started as the runner in directory cwd of tree top (a path that may be longer
// than PATH_MAX), first done there where given; an alarm ends it should it hang.
StartOptions AsTheRunner(const fs::path& top, const std::string& cwd, void (*first)() = nullptr) {
  StartOptions options;
  options.cwd = top / cwd;
  options.user = Runner();
  options.prepare = [first] {
    alarm(60);
    if (first != nullptr) first();
    return true;
  };
  return options;
}

// Why the runner cannot run the utility in a fresh tree, or empty when it can.
std::string Unreachable() {
  TempTree tree;
  fs::permissions(tree.root(), fs::perms::all);
  StartOptions options = AsTheRunner(tree.root(), ".");
  options.instead = [] { return access(Utility().c_str(), X_OK) == 0 ? 0 : 3; };
  if (StartProgram(Utility(), {}, options).Wait() == 0) return "";
  return "uid " + std::to_string(kNobody) + " cannot enter " + tree.root().string() + " or run " +
         Utility() +
         ": the folders above them must let others in (TMPDIR names another temporary folder)";
}

// Runs as the runner in directory cwd of tree top: the real utility, or with run given, that
// in its place (the driver with the host's calls tampered with); first, where given, just
// before. What it said and its exit status.
RunResult RunIn(const fs::path& top, const std::string& cwd, int (*run)() = nullptr,
                void (*first)() = nullptr) {
  StartOptions options = AsTheRunner(top, cwd, first);
  options.out = Stream::Pipe();
  if (run != nullptr) options.instead = run;
  Started started = StartProgram(Utility(), {}, options);
  RunResult result;
  result.out = ReadAll(started.out());
  result.status = ExitStatus(started.Wait());
  return result;
}

// A run that stopped, then the plain run its line names, in the same place: what both said,
// and the plain run's status; the stopped run alone where it did not stop.
RunResult ThenAPlainRun(const fs::path& top, const std::string& cwd, RunResult stopped) {
  if (stopped.status != kStoppedPartway) return stopped;
  const RunResult plain = RunIn(top, cwd);
  stopped.out += plain.out;
  stopped.status = plain.status;
  return stopped;
}

// Makes the tree usable by the unprivileged runner: everyone may enter, list and write (as
// far down as a path reaches).
void OpenToAll(const fs::path& top) {
  std::error_code ignored;
  fs::permissions(top, fs::perms::all);
  for (auto entry = fs::recursive_directory_iterator(top, ignored);
       entry != fs::recursive_directory_iterator(); entry.increment(ignored)) {
    if (ignored) break;
    if (!entry->is_symlink()) fs::permissions(entry->path(), fs::perms::all, ignored);
  }
}

// A folder that may be entered but not listed, by anyone.
void Unlistable(const fs::path& dir) {
  fs::permissions(dir, fs::perms::owner_write | fs::perms::owner_exec | fs::perms::group_write |
                           fs::perms::group_exec | fs::perms::others_write |
                           fs::perms::others_exec);
}

// ---------------------------------------------------------------------------------------
// Other programs meanwhile
// ---------------------------------------------------------------------------------------

// Another program of the board: adds one to every word, under an OFD lock of its two bytes
// (waiting for it), kRounds times over the file.
constexpr int kRounds = 20;
pid_t StartPeer(const fs::path& header) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  const int fd = open(header.c_str(), O_RDWR);
  if (fd < 0) _exit(1);
  for (int round = 0; round < kRounds; ++round) {
    for (size_t record = 0; record < kRecords; ++record) {
      const off_t word = static_cast<off_t>(record * kRecordSize + kAdjustedWordOffset);
      struct flock lock = host::posix::LockRange(F_WRLCK, word, 2);
      if (fcntl(fd, F_OFD_SETLKW, &lock) != 0) _exit(2);
      uint16_t value = 0;
      if (pread(fd, &value, 2, word) != 2) _exit(3);
      ++value;
      if (pwrite(fd, &value, 2, word) != 2) _exit(4);
      lock.l_type = F_UNLCK;
      fcntl(fd, F_OFD_SETLK, &lock);
    }
  }
  _exit(0);
}

// The driver with every read slowed, so that another program's update would fall between
// a read and a write that were not under one lock; pauses cost no time.
int RunWithSlowReads() {
  fault::UseFastClock();
  host::posix::SystemCall.pread = [](int fd, void* buffer, size_t count, off_t offset) {
    usleep(20);
    return host::posix::kRealSystemCalls.pread(fd, buffer, count, offset);
  };
  host::HoldBreak();
  return RunUpgrade();
}

// The driver, with another program renaming a new file over the header, or removing it,
// just before its third write.
void (*Meanwhile)() = nullptr;
int RunWithMeanwhile() {
  fault::Fault before;
  before.entry = fault::Entry::kPwrite;
  before.call = 3;
  before.meanwhile = Meanwhile;
  fault::Arm(before);
  host::HoldBreak();
  return RunUpgrade();
}

// The bytes of the board at relative, as laid out.
const std::vector<uint8_t> kBoard = Records(kRecords * kRecordSize);

// The driver with the host's calls tampered with as Tamper says, then whatever Report finds
// wrong with what the calls saw, on standard output after the run's own lines.
void (*Tamper)() = nullptr;
std::string (*Report)() = nullptr;
int RunTampered() {
  fault::UseFastClock();
  Tamper();
  host::HoldBreak();
  const int status = RunUpgrade();
  const std::string wrong = Report != nullptr ? Report() : "";
  if (!wrong.empty()) dprintf(STDOUT_FILENO, "%s\n", wrong.c_str());
  return status;
}

// What the tampered calls saw: the header's descriptor, its opens that could create, and
// the order of its last write, its sync and the last line.
int HeaderFd = -1;
bool Created = false;
bool OpenFailed = false;
std::string Order;

// The header's open answers "no such file" once, as another program's DOS-way replacement
// would have it; an open or a cut that could make or empty a file is noted.
void NoSuchHeaderOnce() {
  Created = false;
  OpenFailed = false;
  host::posix::SystemCall.openat = [](int dir, const char* path, int flags, mode_t mode) {
    const bool header = strcmp(path, "MESSAGES.HDR") == 0;
    if ((flags & O_CREAT) != 0 && header) Created = true;
    if (!OpenFailed && header) {
      OpenFailed = true;
      errno = ENOENT;
      return -1;
    }
    return host::posix::kRealSystemCalls.openat(dir, path, flags, mode);
  };
  host::posix::SystemCall.ftruncate = [](int fd, off_t length) {
    Created = true;
    return host::posix::kRealSystemCalls.ftruncate(fd, length);
  };
}
std::string CreatedAnything() {
  return Created ? "created or cut a file" : "";
}

// A lock manager that is down: every record lock refused with ENOLCK (the sharing marks, as
// read locks above 4 GiB, still taken).
void NoLocks() {
  host::posix::SystemCall.fcntl = [](int fd, int command, struct flock* lock) {
    if (command == F_OFD_SETLK && lock->l_type == F_WRLCK &&
        lock->l_start < static_cast<off_t>(host::posix::kDosReach)) {
      errno = ENOLCK;
      return -1;
    }
    return host::posix::kRealSystemCalls.fcntl(fd, command, lock);
  };
}

// Whether fd is the header's, not the progress file's beside it.
bool IsHeader(int fd) {
  char link[4096];
  const ssize_t n =
      readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), link, sizeof link - 1);
  const std::string name = n > 0 ? std::string(link, static_cast<size_t>(n)) : "";
  return name.size() >= 12 && name.compare(name.size() - 12, 12, "MESSAGES.HDR") == 0;
}

// Every file on AFS, where locks stay on the machine that takes them and no machine's cache
// is brought up to date under a lock (f_type as <linux/magic.h> gives it).
void OnAfs() {
  host::posix::SystemCall.fstatfs = [](int fd, struct statfs* status) {
    const int answer = host::posix::kRealSystemCalls.fstatfs(fd, status);
    status->f_type = 0x5346414F;
    return answer;
  };
}

// The order of the header's writes, its syncs and the console's lines: w, s and l.
void NoteOrder() {
  Order.clear();
  host::posix::SystemCall.pwrite = [](int fd, const void* buffer, size_t count, off_t offset) {
    if (IsHeader(fd) && (Order.empty() || Order.back() != 'w')) Order += 'w';
    return host::posix::kRealSystemCalls.pwrite(fd, buffer, count, offset);
  };
  host::posix::SystemCall.fdatasync = [](int fd) {
    if (IsHeader(fd)) Order += 's';
    return host::posix::kRealSystemCalls.fdatasync(fd);
  };
  host::posix::SystemCall.write = [](int fd, const void* buffer, size_t count) {
    if (fd == STDOUT_FILENO) Order += 'l';
    return host::posix::kRealSystemCalls.write(fd, buffer, count);
  };
}
std::string OutOfOrder() {
  // The warning lines, then for each group of records its writes and a sync, the last line
  // (its text, then its end).
  return Order == "lwswsll" ? "" : "writes, syncs and lines in the order " + Order;
}

// A disk that fails the sync of the header, or its close (a network file system's EIO).
void SyncFails() {
  host::posix::SystemCall.fdatasync = [](int fd) {
    if (!IsHeader(fd)) return host::posix::kRealSystemCalls.fdatasync(fd);
    errno = EIO;
    return -1;
  };
}
// The 100th record's write reaches the disk and answers a disk error all the same, as a
// network file system that lost its servers mid-write may.
int WordWrites = 0;
void WrittenButFailed() {
  WordWrites = 0;
  host::posix::SystemCall.pwrite = [](int fd, const void* buffer, size_t count, off_t offset) {
    const ssize_t written = host::posix::kRealSystemCalls.pwrite(fd, buffer, count, offset);
    if (!IsHeader(fd) || count != kWordSize || ++WordWrites != 100) return written;
    errno = EIO;
    return ssize_t{-1};
  };
}
void CloseFails() {
  HeaderFd = -1;
  host::posix::SystemCall.fdatasync = [](int fd) {
    if (IsHeader(fd)) HeaderFd = fd;
    return host::posix::kRealSystemCalls.fdatasync(fd);
  };
  host::posix::SystemCall.close = [](int fd) {
    const int closed = host::posix::kRealSystemCalls.close(fd);
    if (fd != HeaderFd || closed != 0) return closed;
    errno = EIO;
    return -1;
  };
}

// The utility with standard output (or error) sent into the header itself, as
// "upgrade >> MESSAGES.HDR" or "upgrade 1<> MESSAGES.HDR" would: what it said on the other.
RunResult RunIntoHeader(const fs::path& top, int into, int flags) {
  StartOptions options = AsTheRunner(top, ".");
  const bool intoOut = into == STDOUT_FILENO;
  (intoOut ? options.out : options.err) = Stream::File(kHeader, flags);
  (intoOut ? options.err : options.out) = Stream::Pipe();
  Started started = StartProgram(Utility(), {}, options);
  RunResult result;
  result.out = ReadAll(intoOut ? started.err() : started.out());
  result.status = ExitStatus(started.Wait());
  return result;
}

// Another program that replaces the header the DOS way, over and over: the new file written
// as MESSAGES.TMP, the old one deleted, the new one renamed to its name, which DOS cannot do
// over a file that is there. It ends with status 2 when a file had taken the name in
// between, 3 when it ever found the header empty, 0 when asked to stop.
volatile sig_atomic_t ReplacerStop = 0;
pid_t StartReplacer(const fs::path& top) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  struct sigaction stop = {};
  stop.sa_handler = [](int) { ReplacerStop = 1; };
  sigemptyset(&stop.sa_mask);
  sigaction(SIGTERM, &stop, nullptr);
  umask(0);
  const std::string dir = (top / "BBS/GLOBAL/SYSTEM").string();
  const std::string header = dir + "/MESSAGES.HDR", temporary = dir + "/MESSAGES.TMP";
  while (!ReplacerStop) {
    const std::vector<uint8_t> bytes = ReadFile(header);
    if (bytes.empty()) _exit(3);
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      _exit(4);
    close(fd);
    if (unlink(header.c_str()) != 0) _exit(5);
    if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, header.c_str(), RENAME_NOREPLACE) != 0)
      _exit(errno == EEXIST ? 2 : 6);
  }
  _exit(0);
}

// Runs of the utility while the replacer goes on: each says "done.", "not found." or the
// replaced line, and none ever creates or cuts a header.
RunResult RunsAgainstTheReplacer(const fs::path& top, const std::string& cwd) {
  constexpr int kRuns = 200;
  const pid_t replacer = StartReplacer(top);
  std::string wrong;
  int said[3] = {};  // done, not found, replaced
  for (int i = 0; i < kRuns && wrong.empty(); ++i) {
    const RunResult run = RunIn(top, cwd);
    const std::string line = run.out.substr(std::min(run.out.size(), std::strlen(kWarnings)));
    if (run.status == kDone && line == "done.\r\n") {
      ++said[0];
    } else if (run.status == kDone && (run.out == std::string(kPath) + " not found.\r\n" ||
                                       line == std::string(kPath) + " not found.\r\n")) {
      ++said[1];
    } else if (run.status == kStoppedPartway &&
               line.find(" was replaced or removed during the run") != std::string::npos) {
      ++said[2];
    } else {
      wrong = "run " + std::to_string(i) + " said: " + run.out;
    }
  }
  kill(replacer, SIGTERM);
  int status = -1;
  waitpid(replacer, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    wrong += "the replacer found the header created or cut (" + std::to_string(status) + ")";
  const size_t length = ReadFile(top / kHeader).size();
  if (length != kBoard.size()) wrong += "the header is " + std::to_string(length) + " bytes";
  RunResult result;
  result.status = wrong.empty() ? kDone : -1;
  result.out = wrong.empty() ? std::string(kWarnings) + kDoneLine : wrong;
  std::printf("%d runs against the replacer: %d done, %d not found, %d replaced\n", kRuns, said[0],
              said[1], said[2]);
  return result;
}

// A POSIX access ACL on file that lets the runner, named, read it but not write it, while
// its mode bits still let everyone write: no read-only file, as DOS sees it.
bool ReadableOnlyByTheRunner(const fs::path& file) {
  struct Entry {
    uint16_t tag, permissions;
    uint32_t id;
  };
  constexpr uint32_t kNone = ~0u;
  constexpr uint16_t kRead = 4, kReadWrite = 6;
  const struct {
    uint32_t version;
    Entry entries[5];
  } acl = {2,
           {{0x01, kReadWrite, kNone},    // the owner
            {0x02, kRead, kNobody},       // the runner
            {0x04, kReadWrite, kNone},    // the owning group
            {0x10, kReadWrite, kNone},    // the mask
            {0x20, kReadWrite, kNone}}};  // others
  return setxattr(file.c_str(), "system.posix_acl_access", &acl, sizeof acl, 0) == 0;
}

// The driver, with another program acting just before its third read of a record.
int RunWithMeanwhileRead() {
  fault::Fault before;
  before.entry = fault::Entry::kPread;
  before.call = 3;
  before.meanwhile = Meanwhile;
  fault::Arm(before);
  host::HoldBreak();
  return RunUpgrade();
}

// ---------------------------------------------------------------------------------------
// The table
// ---------------------------------------------------------------------------------------

struct Row {
  const char* what;
  // Lays out the tree below top; answers the directory to run in.
  std::function<std::string(const fs::path& top)> make;
  // Runs in it, as the operator would (or with run, see RunIn); nullptr: once, for real.
  std::function<RunResult(const fs::path& top, const std::string& cwd)> run;
  int status;
  std::string said;  // what follows the warnings (or all, where there are none)
  bool warned;       // the warning lines come first
  // What must hold of the tree afterwards: empty, or what is wrong.
  std::function<std::string(const fs::path& top)> check;
  const char* unlistable = nullptr;  // a folder of the tree that may be entered, not listed
  // What is taken away once the tree is open to all (a mode, a permission); given back after.
  std::function<void(const fs::path& top)> restrict = nullptr;
};

// How many of the runs at once said "done.".
int RunsDone = 0;

std::string Holds(const fs::path& file, const std::vector<uint8_t>& bytes) {
  if (ReadFile(file) == bytes) return "";
  return file.string() + ": not as it should be";
}

// Lays out a board with its header at header; the directory to run in, its top.
std::string Board(const fs::path& top, const std::string& header) {
  WriteFile(top / header, kBoard);
  return ".";
}

// A header of length bytes that takes no room on disk; the directory to run in, or none.
std::string SparseFile(const fs::path& header, uint64_t length) {
  fs::create_directories(header.parent_path());
  const int fd = open(header.c_str(), O_RDWR | O_CREAT, 0666);
  if (fd < 0 || ftruncate(fd, static_cast<off_t>(length)) != 0) return "";
  close(fd);
  return ".";
}

std::string Unchanged(const fs::path& file, uint64_t length) {
  struct stat status;
  if (stat(file.c_str(), &status) != 0) return "gone";
  if (static_cast<uint64_t>(status.st_size) != length) return "length changed";
  if (status.st_blocks != 0) return "written";
  return "";
}

std::string TooLong(const fs::path& top, size_t length) {
  // Components of 200 characters down to about length, then the board below.
  std::string relative;
  const std::string part(200, 'd');
  while (top.string().size() + relative.size() + part.size() + 1 < length)
    relative += (relative.empty() ? "" : "/") + part;
  const size_t rest = length - top.string().size() - relative.size() - 1;
  if (rest > 0 && rest < 255) relative += "/" + std::string(rest, 'e');
  if (chdir(top.c_str()) != 0) return "";
  for (const auto& piece : fs::path(relative)) {
    if (mkdir(piece.c_str(), 0777) != 0 || chdir(piece.c_str()) != 0) return "";
  }
  for (const char* dir : {"BBS", "GLOBAL", "SYSTEM"})
    if (mkdir(dir, 0777) != 0 || chdir(dir) != 0) return "";
  const int fd = open("MESSAGES.HDR", O_RDWR | O_CREAT, 0666);
  if (fd < 0 || write(fd, kBoard.data(), 408) != 408) return "";
  close(fd);
  return relative;
}

// The line of a run refused before it changed a byte: "looked for" or "opened for update".
std::string Refused(const char* what, const char* why) {
  return std::string(kPath) + " could not be " + what + " (" + why + "); nothing was changed.\r\n";
}

// The line of a run whose file was replaced or removed under it.
const std::string kReplaced = std::string(kPath) + " was replaced or removed during the run: the " +
                              std::to_string(kRecords) +
                              " records adjusted went to the old copy.\r\n";

// Two headers laid out, a and b, both to stay as they were.
std::string TwoBoards(const fs::path& top, const char* a, const char* b) {
  Board(top, a);
  return Board(top, b);
}
std::string BothUntouched(const fs::path& top, const char* a, const char* b) {
  return Holds(top / a, kBoard) + Holds(top / b, kBoard);
}

constexpr const char* kProgress = "BBS/GLOBAL/SYSTEM/UPGRADE.RUN";

// The runner's uid, where another than the test's.
uid_t RunnerId() {
  return Runner().value_or(geteuid());
}

// A run of the runner's in directory cwd of tree top cut off (killed) while it waits for
// record at (counted from 1), which another program holds: whether the records before it
// are adjusted and no others.
bool CutOffRun(const fs::path& top, const std::string& cwd, size_t at) {
  const fs::path header = top / kHeader;
  WordLockHolder holder(header, WordOffset(at));
  if (!holder.holding()) return false;
  StartOptions options = AsTheRunner(top, cwd);
  options.out = Stream::Null();
  Started run = StartProgram(Utility(), {}, options);
  const uint16_t was = WordAt(kBoard, WordOffset(at - 1));
  for (int wait = 0; wait < 30000 && WordAt(ReadFile(header), WordOffset(at - 1)) == was; ++wait)
    usleep(1000);
  usleep(50000);
  kill(run.pid(), SIGKILL);
  run.Wait();
  holder.Release();
  return ReadFile(header) == Adjusted(kBoard, 1, 1, at);
}

// Where the run cut off inside its second group got to, and the run after it.
constexpr size_t kStopAt = 9001;
const std::string kFinishing = "a run on this file was cut off after " +
                               std::to_string(kStopAt - 1) + " of " + std::to_string(kRecords) +
                               " records; finishing it\r\n";

// The board's header after a cut-off run, cut to records records, or grown by them.
std::vector<uint8_t> CutTo(size_t records) {
  std::vector<uint8_t> bytes = kBoard;
  bytes.resize(records * kRecordSize);
  return bytes;
}
const std::vector<uint8_t> kMore = Records(100 * kRecordSize);
std::vector<uint8_t> Grown(std::vector<uint8_t> bytes) {
  bytes.insert(bytes.end(), kMore.begin(), kMore.end());
  return bytes;
}

// The driver asked to stop (SIGTERM) just before its write number call, as a shutdown.
uint32_t StopBeforeWrite = 0;
int RunStoppedAtAWrite() {
  fault::Fault before;
  before.entry = fault::Entry::kPwrite;
  before.call = StopBeforeWrite;
  before.meanwhile = [] { raise(SIGTERM); };
  fault::Arm(before);
  host::HoldBreak();
  return RunUpgrade();
}

// A group adjusted out of order: the run cut off at kHeld adjusted its whole last group
// (records kGroupRecords + 1 to kHeld - 1), then the first kBack of them are as they were,
// as the disk may keep a cut-off run's writes.
constexpr size_t kHeld = kGroupRecords + 2001;
constexpr size_t kBack = 1000;
void BackOutOfOrder(const fs::path& top) {
  std::vector<uint8_t> bytes = ReadFile(top / kHeader);
  for (size_t r = kGroupRecords + 1; r <= kGroupRecords + kBack; ++r)
    SetWordAt(bytes, WordOffset(r), WordAt(kBoard, WordOffset(r)));
  WriteFile(top / kHeader, bytes);
}

std::vector<Row> Rows() {
  return {
      {"an unlistable board folder inside another board: its own board by the exact name",
       [](const fs::path& top) {
         Board(top, kHeader);
         Board(top, std::string("inner/") + kHeader);
         return std::string("inner");
       },
       nullptr, kDone, "done.\r\n", true,
       [](const fs::path& top) {
         return Holds(top / kHeader, kBoard) + Holds(top / "inner" / kHeader, Adjusted(kBoard, 1));
       },
       "inner"},
      {"an unlistable board folder whose board is named in another letter case",
       [](const fs::path& top) {
         Board(top, kHeader);
         Board(top, "inner/bbs/GLOBAL/SYSTEM/MESSAGES.HDR");
         return std::string("inner");
       },
       nullptr, kNotOpened, Refused("looked for", "access denied"), false,
       [](const fs::path& top) {
         return Holds(top / kHeader, kBoard) +
                Holds(top / "inner/bbs/GLOBAL/SYSTEM/MESSAGES.HDR", kBoard);
       },
       "inner"},
      {"another program adding one to every word under its own locks, the reads slowed",
       [](const fs::path& top) { return Board(top, kHeader); },
       [](const fs::path& top, const std::string& cwd) {
         const pid_t peer = StartPeer(top / kHeader);
         const RunResult run = RunIn(top, cwd, RunWithSlowReads);
         int status = -1;
         waitpid(peer, &status, 0);
         return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? run : RunResult();
       },
       kDone, "done.\r\n", true,
       [](const fs::path& top) { return Holds(top / kHeader, Adjusted(kBoard, 1 + kRounds)); }},
      // A run that meets another one going on says so and changes nothing (status 1); each
      // run that says "done." added one.
      {"three runs at once", [](const fs::path& top) { return Board(top, kHeader); },
       [](const fs::path& top, const std::string& cwd) {
         std::vector<pid_t> runs;
         for (int i = 0; i < 3; ++i) {
           const pid_t pid = fork();
           if (pid == 0) _exit(RunIn(top, cwd).status);
           runs.push_back(pid);
         }
         RunResult result;
         result.out = std::string(kWarnings) + kDoneLine;
         result.status = 0;
         RunsDone = 0;
         for (pid_t pid : runs) {
           int status = -1;
           waitpid(pid, &status, 0);
           if (WIFEXITED(status) && WEXITSTATUS(status) == 0) ++RunsDone;
           if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) result.status = -1;
         }
         if (RunsDone == 0) result.status = -1;
         return result;
       },
       kDone, "done.\r\n", true,
       [](const fs::path& top) { return Holds(top / kHeader, Adjusted(kBoard, RunsDone)); }},
      {"a sparse file of 4 GiB",
       [](const fs::path& top) { return SparseFile(top / kHeader, host::posix::kDosReach); },
       nullptr, kNotOpened, Refused("opened for update", "too large: 2 GiB or more"), true,
       [](const fs::path& top) { return Unchanged(top / kHeader, host::posix::kDosReach); }},
      {"a sparse file of 4 GiB and a record",
       [](const fs::path& top) { return SparseFile(top / kHeader, host::posix::kDosReach + 136); },
       nullptr, kNotOpened, Refused("opened for update", "too large: 2 GiB or more"), true,
       [](const fs::path& top) { return Unchanged(top / kHeader, host::posix::kDosReach + 136); }},
      {"a sparse file of 3 GiB",
       [](const fs::path& top) { return SparseFile(top / kHeader, uint64_t{3} << 30); }, nullptr,
       kNotOpened, Refused("opened for update", "too large: 2 GiB or more"), true,
       [](const fs::path& top) { return Unchanged(top / kHeader, uint64_t{3} << 30); }},
      {"a new file renamed over the header mid-run",
       [](const fs::path& top) {
         Board(top, kHeader);
         Board(top, "NEW.HDR");
         return std::string(".");
       },
       [](const fs::path& top, const std::string& cwd) {
         // The old copy kept under a name of the test's, once the run has it open.
         Meanwhile = [] {
           if (link(kHeader, "OLD.HDR") != 0 || rename("NEW.HDR", kHeader) != 0) abort();
         };
         return RunIn(top, cwd, RunWithMeanwhile);
       },
       kStoppedPartway, kReplaced, true,
       [](const fs::path& top) {
         return Holds(top / kHeader, kBoard) + Holds(top / "OLD.HDR", Adjusted(kBoard, 1));
       }},
      {"the header removed mid-run", [](const fs::path& top) { return Board(top, kHeader); },
       [](const fs::path& top, const std::string& cwd) {
         Meanwhile = [] {
           if (link(kHeader, "OLD.HDR") != 0 || unlink(kHeader) != 0) abort();
         };
         return RunIn(top, cwd, RunWithMeanwhile);
       },
       kStoppedPartway, kReplaced, true,
       [](const fs::path& top) {
         return std::string(fs::exists(top / kHeader) ? "created anew" : "") +
                Holds(top / "OLD.HDR", Adjusted(kBoard, 1));
       }},
      {"two headers in other letter cases",
       [](const fs::path& top) { return TwoBoards(top, kLowerCase, kMixedCase); }, nullptr,
       kNotOpened, Refused("opened for update", "two names differ only in letter case"), true,
       [](const fs::path& top) { return BothUntouched(top, kLowerCase, kMixedCase); }},
      // The exact name is no way past another spelling, where the folder can be listed.
      {"an empty MESSAGES.HDR made beside the board's messages.hdr",
       [](const fs::path& top) {
         WriteFile(top / kHeader, {});
         return Board(top, kLowerCase);
       },
       nullptr, kNotOpened, Refused("opened for update", "two names differ only in letter case"),
       true,
       [](const fs::path& top) {
         return Holds(top / kLowerCase, kBoard) + Holds(top / kHeader, {});
       }},
      // The board made the header shorter or longer after a run was cut off: the same file,
      // whose records the run had are finished, those added left as they are.
      {"the header cut short after a run was cut off inside its group",
       [](const fs::path& top) { return Board(top, kHeader); },
       [](const fs::path& top, const std::string& cwd) {
         if (!CutOffRun(top, cwd, kStopAt)) return RunResult();
         if (truncate((top / kHeader).c_str(), 15000 * kRecordSize) != 0) return RunResult();
         return RunIn(top, cwd);
       },
       kDone, kFinishing + "done.\r\n", true,
       [](const fs::path& top) { return Holds(top / kHeader, Adjusted(CutTo(15000), 1)); }},
      {"the header grown after a run was cut off",
       [](const fs::path& top) { return Board(top, kHeader); },
       [](const fs::path& top, const std::string& cwd) {
         if (!CutOffRun(top, cwd, kStopAt)) return RunResult();
         const int fd = open((top / kHeader).c_str(), O_WRONLY | O_APPEND);
         const bool grown =
             fd >= 0 && write(fd, kMore.data(), kMore.size()) == static_cast<ssize_t>(kMore.size());
         if (fd >= 0) close(fd);
         return grown ? RunIn(top, cwd) : RunResult();
       },
       kDone, kFinishing + "done. 100 records appended during the run were left as written.\r\n",
       true, [](const fs::path& top) { return Holds(top / kHeader, Grown(Adjusted(kBoard, 1))); }},
      // The run finishing it stopped inside that group: the line says records after the stop
      // are adjusted too and names a plain run, which finishes it exactly.
      {"a stop inside a cut-off group adjusted out of order",
       [](const fs::path& top) { return Board(top, kHeader); },
       [](const fs::path& top, const std::string& cwd) {
         if (!CutOffRun(top, cwd, kHeld)) return RunResult();
         BackOutOfOrder(top);
         // Each word of the group written back as it was read under its lock, then the 500th
         // record adjusted.
         StopBeforeWrite = (kHeld - 1 - kGroupRecords) + 500;
         return ThenAPlainRun(top, cwd, RunIn(top, cwd, RunStoppedAtAWrite));
       },
       kDone,
       "a run on this file was cut off in records " + std::to_string(kGroupRecords + 1) + " to " +
           std::to_string(kHeld - 1) + " of " + std::to_string(kRecords) +
           "; finishing it\r\n"
           "stopped: asked to stop before record " +
           std::to_string(kGroupRecords + 501) + "; " + std::to_string(kGroupRecords + 500) +
           " of " + std::to_string(kRecords) +
           " records were adjusted, and some after them; to finish, run: upgrade\r\n" + kWarnings +
           "a run on this file was cut off in records " + std::to_string(kGroupRecords + 1) +
           " to " + std::to_string(kHeld - 1) + " of " + std::to_string(kRecords) +
           "; finishing it\r\ndone.\r\n",
       true, [](const fs::path& top) { return Holds(top / kHeader, Adjusted(kBoard, 1)); }},
      // What the stop line says of a write whose outcome is not known is true; the plain run
      // it names tells which from the group's old words.
      {"a record's write reaching the disk but answered with a disk error (EIO)",
       [](const fs::path& top) { return Board(top, kHeader); },
       [](const fs::path& top, const std::string& cwd) {
         Tamper = WrittenButFailed;
         Report = nullptr;
         return ThenAPlainRun(top, cwd, RunIn(top, cwd, RunTampered));
       },
       kDone,
       "stopped: could not write record 100 (a disk error); 99 of " + std::to_string(kRecords) +
           " records were adjusted and record 100 may have been, the rest are unchanged; to "
           "finish, run: upgrade\r\n" +
           kWarnings + "a run on this file was cut off after 100 of " + std::to_string(kRecords) +
           " records; finishing it\r\ndone.\r\n",
       true, [](const fs::path& top) { return Holds(top / kHeader, Adjusted(kBoard, 1)); }},
      {"two folders on the way in other letter cases",
       [](const fs::path& top) { return TwoBoards(top, kLowerFolder, kMixedFolder); }, nullptr,
       kNotOpened, Refused("looked for", "two names differ only in letter case"), false,
       [](const fs::path& top) { return BothUntouched(top, kLowerFolder, kMixedFolder); }},
      {"the header a link out of the drive",
       [](const fs::path& top) {
         Board(top, "drive/BBS/GLOBAL/SYSTEM/ELSE.HDR");
         Board(top, "OUTSIDE.HDR");
         fs::create_symlink(top / "OUTSIDE.HDR", top / "drive" / kHeader);
         return std::string("drive");
       },
       nullptr, kNotOpened, Refused("looked for", "a link that leads out of the drive"), false,
       [](const fs::path& top) { return Holds(top / "OUTSIDE.HDR", kBoard); }},
      {"the working directory removed",
       [](const fs::path& top) {
         Board(top, kHeader);
         fs::create_directories(top / "BBS/GONE");
         return std::string("BBS/GONE");
       },
       [](const fs::path& top, const std::string& cwd) {
         return RunIn(top, cwd, nullptr, [] { rmdir("../GONE"); });
       },
       kNotOpened, Refused("looked for", "the current directory was removed"), false,
       [](const fs::path& top) { return Holds(top / kHeader, kBoard); }},
      {"a board path just within PATH_MAX, its header's beyond it",
       [](const fs::path& top) { return TooLong(top, PATH_MAX - 20); }, nullptr, kNotOpened,
       Refused("looked for", "the path is too long"), false, nullptr},
      // The world moving under the run: nothing is created over the file found, nothing
      // written without its lock, nothing said before it is on the disk.
      {"another program replacing the header the DOS way, over and over",
       [](const fs::path& top) { return Board(top, kHeader); }, RunsAgainstTheReplacer, kDone,
       "done.\r\n", true, nullptr},
      {"the header's open answering no such file once",
       [](const fs::path& top) { return Board(top, kHeader); },
       [](const fs::path& top, const std::string& cwd) {
         Tamper = NoSuchHeaderOnce;
         Report = CreatedAnything;
         return RunIn(top, cwd, RunTampered);
       },
       kStoppedPartway,
       std::string(kPath) +
           " was replaced or removed during the run: the 0 records adjusted went to the old "
           "copy.\r\n",
       true, [](const fs::path& top) { return Holds(top / kHeader, kBoard); }},
      {"standard output appended to the header",
       [](const fs::path& top) { return Board(top, kHeader); },
       [](const fs::path& top, const std::string&) {
         return RunIntoHeader(top, STDOUT_FILENO, O_WRONLY | O_APPEND);
       },
       kNotOpened, Refused("opened for update", "it is the run's own output"), false,
       [](const fs::path& top) { return Holds(top / kHeader, kBoard); }},
      {"standard output opened on the header for reading and writing",
       [](const fs::path& top) { return Board(top, kHeader); },
       [](const fs::path& top, const std::string&) {
         return RunIntoHeader(top, STDOUT_FILENO, O_RDWR);
       },
       kNotOpened, Refused("opened for update", "it is the run's own output"), false,
       [](const fs::path& top) { return Holds(top / kHeader, kBoard); }},
      {"standard error sent to the header", [](const fs::path& top) { return Board(top, kHeader); },
       [](const fs::path& top, const std::string&) {
         return RunIntoHeader(top, STDERR_FILENO, O_WRONLY | O_APPEND);
       },
       kNotOpened, Refused("opened for update", "it is the run's own output"), false,
       [](const fs::path& top) { return Holds(top / kHeader, kBoard); }},
      {"every record lock refused by a lock manager that is down (ENOLCK)",
       [](const fs::path& top) { return Board(top, kHeader); },
       [](const fs::path& top, const std::string& cwd) {
         Tamper = NoLocks;
         Report = nullptr;
         return RunIn(top, cwd, RunTampered);
       },
       // The run's own lock on its progress file is the first it takes.
       kNotOpened,
       "C:\\BBS\\GLOBAL\\SYSTEM\\UPGRADE.RUN could not be kept for the run's progress (locks "
       "are not available); nothing was changed.\r\n",
       true, [](const fs::path& top) { return Holds(top / kHeader, kBoard); }},
      {"a header on a file system that keeps no machine's copy up to date under locks",
       [](const fs::path& top) { return Board(top, kHeader); },
       [](const fs::path& top, const std::string& cwd) {
         Tamper = OnAfs;
         Report = nullptr;
         return RunIn(top, cwd, RunTampered);
       },
       // The progress file beside it, held first, is on the same file system.
       kNotOpened,
       "C:\\BBS\\GLOBAL\\SYSTEM\\UPGRADE.RUN could not be kept for the run's progress (cached "
       "apart on each machine, even under locks); nothing was changed.\r\n",
       true, [](const fs::path& top) { return Holds(top / kHeader, kBoard); }},
      {"a header that may be written but not read",
       [](const fs::path& top) { return Board(top, kHeader); }, nullptr, kNotOpened,
       Refused("opened for update", "access denied"), true,
       [](const fs::path& top) { return Holds(top / kHeader, kBoard); }, nullptr,
       [](const fs::path& top) {
         fs::permissions(top / kHeader,
                         fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write);
       }},
      // The runner's progress file there already, as the folder cannot take a new one.
      {"a SYSTEM folder that may be entered but not listed (0711): the exact name is found",
       [](const fs::path& top) {
         WriteFile(top / kProgress, {});
         return Board(top, kHeader);
       },
       nullptr, kDone, "done.\r\n", true,
       [](const fs::path& top) { return Holds(top / kHeader, Adjusted(kBoard, 1)); }, nullptr,
       [](const fs::path& top) {
         chown((top / kProgress).c_str(), RunnerId(), RunnerId());
         fs::permissions(top / kProgress, fs::perms::owner_read | fs::perms::owner_write);
         fs::permissions(top / "BBS/GLOBAL/SYSTEM",
                         fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
       }},
      {"a SYSTEM folder where no file may be made (0555), and no progress file in it",
       [](const fs::path& top) { return Board(top, kHeader); }, nullptr, kNotOpened,
       "C:\\BBS\\GLOBAL\\SYSTEM\\UPGRADE.RUN could not be kept for the run's progress (access "
       "denied); nothing was changed.\r\n",
       true, [](const fs::path& top) { return Holds(top / kHeader, kBoard); }, nullptr,
       [](const fs::path& top) {
         fs::permissions(top / "BBS/GLOBAL/SYSTEM",
                         fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                             fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec);
       }},
      {"a header with a second name (a hard link)",
       [](const fs::path& top) {
         Board(top, kHeader);
         fs::create_hard_link(top / kHeader, top / "BACKUP.HDR");
         return std::string(".");
       },
       nullptr, kNotOpened, Refused("opened for update", "it has a second name, a hard link"), true,
       [](const fs::path& top) {
         return Holds(top / kHeader, kBoard) + Holds(top / "BACKUP.HDR", kBoard);
       }},
      {"the header's sync after its last write and before the last line",
       [](const fs::path& top) { return Board(top, kHeader); },
       [](const fs::path& top, const std::string& cwd) {
         Tamper = NoteOrder;
         Report = OutOfOrder;
         return RunIn(top, cwd, RunTampered);
       },
       kDone, "done.\r\n", true,
       [](const fs::path& top) { return Holds(top / kHeader, Adjusted(kBoard, 1)); }},
      {"the header's sync failing (EIO)", [](const fs::path& top) { return Board(top, kHeader); },
       [](const fs::path& top, const std::string& cwd) {
         Tamper = SyncFails;
         Report = nullptr;
         return RunIn(top, cwd, RunTampered);
       },
       // Its first sync is the first group's, before the second group's progress.
       kStoppedPartway,
       "stopped: could not put the changes on the disk (a disk error)" +
           HowFar(kGroupRecords, kRecords) + "\r\n",
       true, nullptr},
      {"the header's close failing (EIO)", [](const fs::path& top) { return Board(top, kHeader); },
       [](const fs::path& top, const std::string& cwd) {
         Tamper = CloseFails;
         Report = nullptr;
         return RunIn(top, cwd, RunTampered);
       },
       kStoppedPartway,
       "stopped: could not put the changes on the disk (a disk error); all " +
           std::to_string(kRecords) + " records were adjusted, but the disk may not hold them\r\n",
       true, nullptr},
      {"records appended mid-run", [](const fs::path& top) { return Board(top, kHeader); },
       [](const fs::path& top, const std::string& cwd) {
         Meanwhile = [] {
           const std::vector<uint8_t> more = Records(3 * kRecordSize);
           const int fd = open(kHeader, O_WRONLY | O_APPEND);
           if (fd < 0 || write(fd, more.data(), more.size()) != 3 * kRecordSize) abort();
           close(fd);
         };
         return RunIn(top, cwd, RunWithMeanwhile);
       },
       kDone, "done. 3 records appended during the run were left as written.\r\n", true,
       [](const fs::path& top) {
         std::vector<uint8_t> expected = Adjusted(kBoard, 1);
         const std::vector<uint8_t> more = Records(3 * kRecordSize);
         expected.insert(expected.end(), more.begin(), more.end());
         return Holds(top / kHeader, expected);
       }},
      {"the file cut short mid-run", [](const fs::path& top) { return Board(top, kHeader); },
       [](const fs::path& top, const std::string& cwd) {
         Meanwhile = [] {
           if (truncate(kHeader, 2 * kRecordSize) != 0) abort();
         };
         return RunIn(top, cwd, RunWithMeanwhileRead);
       },
       kStoppedPartway,
       "stopped: the file was cut short during the run, to 2 records, all of them adjusted; "
       "nothing is left to finish\r\n",
       true,
       [](const fs::path& top) {
         std::vector<uint8_t> expected = Adjusted(kBoard, 1);
         expected.resize(2 * kRecordSize);
         return Holds(top / kHeader, expected);
       }},
      // Found at the first record of a group, which the run had not reached: the same, and
      // the progress file goes, since nothing is left to finish.
      {"the file cut short mid-run past the group under way",
       [](const fs::path& top) { return Board(top, kHeader); },
       [](const fs::path& top, const std::string& cwd) {
         Meanwhile = [] {
           if (truncate(kHeader, (kGroupRecords + 2) * kRecordSize) != 0) abort();
         };
         return RunIn(top, cwd, RunWithMeanwhileRead);
       },
       kStoppedPartway,
       "stopped: the file was cut short during the run, to " + std::to_string(kGroupRecords + 2) +
           " records, all of them adjusted; nothing is left to finish\r\n",
       true,
       [](const fs::path& top) {
         std::vector<uint8_t> expected = Adjusted(kBoard, 1);
         expected.resize((kGroupRecords + 2) * kRecordSize);
         const fs::path progress = (top / kHeader).parent_path() / "UPGRADE.RUN";
         return Holds(top / kHeader, expected) +
                (fs::exists(progress) ? "\n  the progress file stayed" : "");
       }},
      {"a board path beyond PATH_MAX",
       [](const fs::path& top) { return TooLong(top, PATH_MAX + 300); }, nullptr, kNotOpened,
       Refused("looked for", "the path is too long"), false, nullptr},
  };
}

// ---------------------------------------------------------------------------------------
// The board's user
// ---------------------------------------------------------------------------------------

// A user of the board beside the runner, who may write SYSTEM as every board user may: made
// with useradd for the table, removed after it.
class BoardUser {
 public:
  BoardUser() {
    if (std::system(("useradd --no-create-home --shell /usr/sbin/nologin " + name_).c_str()) != 0)
      return;
    if (const struct passwd* entry = getpwnam(name_.c_str())) uid_ = entry->pw_uid;
    if (uid_ == 0) std::system(("userdel " + name_).c_str());
  }
  ~BoardUser() {
    if (uid_ != 0) std::system(("userdel " + name_).c_str());
  }
  BoardUser(const BoardUser&) = delete;
  BoardUser& operator=(const BoardUser&) = delete;

  uid_t uid() const { return uid_; }
  // Becomes this user, in a child of the test: whether it did.
  bool Become() const {
    return setgroups(0, nullptr) == 0 && setgid(static_cast<gid_t>(uid_)) == 0 && setuid(uid_) == 0;
  }
  // Does what as this user, in a child of the test: whether it did it.
  bool Does(const std::function<bool()>& what) const {
    const pid_t pid = fork();
    if (pid == 0) _exit(Become() && what() ? 0 : 1);
    int status = -1;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
  }

 private:
  const std::string name_ = "upgbrd" + std::to_string(getpid());
  uid_t uid_ = 0;
};

const std::string kProgressPath = "C:\\BBS\\GLOBAL\\SYSTEM\\UPGRADE.RUN";

// The line of a run refused for a progress file that is not its own, for why.
std::string NotOwn(const std::string& why) {
  return kProgressPath + " is not this run's own" + why + "; nothing was changed.\r\n";
}
std::string OwnedBy(uid_t user) {
  return NotOwn(" (user " + std::to_string(user) +
                "'s: a run of that user, on this or another machine, may have been cut off; "
                "finish it as that user)");
}

// A progress file of bytes made by whoever calls it, at mode.
bool MakeProgress(const fs::path& top, mode_t mode, const std::vector<uint8_t>& bytes) {
  const int fd = open((top / kProgress).c_str(), O_WRONLY | O_CREAT | O_EXCL, mode);
  const bool written =
      fd >= 0 && write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  if (fd >= 0) close(fd);
  return written && chmod((top / kProgress).c_str(), mode) == 0;
}

// What a board user may put in a slot: its tag and the rest as chosen.
const std::vector<uint8_t> kForged = [] {
  std::vector<uint8_t> bytes(kProgressBytes, 0xFF);
  const char tag[] = "URUN";
  std::copy(tag, tag + 4, bytes.begin());
  return bytes;
}();

// A progress file whose slot 0 is whole (its check right) and tells of a group that starts at
// record 4,294,967,296 of the board: numbers that do not agree with each other.
std::vector<uint8_t> SlotPastTheEnd() {
  std::vector<uint8_t> bytes(kProgressBytes, 0);
  const size_t slot = kProgressBytes / 2;
  auto put = [&](size_t at, uint32_t value) { std::memcpy(&bytes[at], &value, 4); };
  std::memcpy(bytes.data(), "URUN", 4);
  put(8, 1);                                               // sequence
  put(12, static_cast<uint32_t>(kRecords * kRecordSize));  // length
  put(16, static_cast<uint32_t>(kRecords));                // records
  put(36, 0);                                              // from
  put(40, 0xFFFFFFFF);                                     // start
  bytes[48] = 1;                                           // count
  uint32_t sum = 0;
  for (size_t i = 8; i < slot - 2; ++i) sum = sum * 31 + bytes[i] + 1;  // all but the mark
  put(4, sum);
  return bytes;
}

// The progress file still what its maker left, bytes, and the header as it was.
std::string LeftAlone(const fs::path& top, const std::vector<uint8_t>& bytes) {
  return Holds(top / kProgress, bytes) + Holds(top / kHeader, kBoard);
}

// Rows where a board user other than the runner lays out the progress file: only where the
// test runs as root, which makes that user.
std::vector<Row> BoardUserRows(const BoardUser& user) {
  if (user.uid() == 0) return {};
  const uid_t board = user.uid();
  const BoardUser* who = &user;
  return {
      {"the progress file a link to another file of the board",
       [](const fs::path& top) {
         WriteFile(top / "BBS/USERS.DAT", kBoard);
         return Board(top, kHeader);
       },
       nullptr, kNotOpened, NotOwn(" (a symbolic link)"), true,
       [](const fs::path& top) {
         return Holds(top / "BBS/USERS.DAT", kBoard) + Holds(top / kHeader, kBoard) +
                (fs::is_symlink(top / kProgress) ? "" : "the link went");
       },
       nullptr,
       [who](const fs::path& top) {
         if (!who->Does([&] { return symlink("../../USERS.DAT", (top / kProgress).c_str()) == 0; }))
           ADD_FAILURE() << "no link made";
       }},
      {"the progress file a hard link to a file of the runner's outside the board",
       [](const fs::path& top) {
         WriteFile(top / "OWN.DAT", kBoard);
         return Board(top, kHeader);
       },
       nullptr, kNotOpened, NotOwn(" (it has a second name, a hard link)"), true,
       [](const fs::path& top) {
         return Holds(top / "OWN.DAT", kBoard) + Holds(top / kHeader, kBoard) +
                (fs::hard_link_count(top / "OWN.DAT") == 2 ? "" : "the link went");
       },
       nullptr,
       [](const fs::path& top) {
         // As the board user makes it where protected hard links are off.
         chown((top / "OWN.DAT").c_str(), RunnerId(), RunnerId());
         chmod((top / "OWN.DAT").c_str(), 0600);
         fs::create_hard_link(top / "OWN.DAT", top / kProgress);
       }},
      {"the progress file the board user's, a forged slot in it",
       [](const fs::path& top) { return Board(top, kHeader); }, nullptr, kNotOpened, OwnedBy(board),
       true, [](const fs::path& top) { return LeftAlone(top, kForged); }, nullptr,
       [who](const fs::path& top) {
         if (!who->Does([&] { return MakeProgress(top, 0600, kForged); }))
           ADD_FAILURE() << "no progress file made";
       }},
      {"the runner's progress file, others may write it, a slot forged in it",
       [](const fs::path& top) { return Board(top, kHeader); }, nullptr, kNotOpened,
       NotOwn(" (others may write it)"), true,
       [](const fs::path& top) { return LeftAlone(top, kForged); }, nullptr,
       [who](const fs::path& top) {
         MakeProgress(top, 0666, {});
         chown((top / kProgress).c_str(), RunnerId(), RunnerId());
         if (!who->Does([&] {
               const int fd = open((top / kProgress).c_str(), O_WRONLY);
               const bool written = fd >= 0 && write(fd, kForged.data(), kForged.size()) ==
                                                   static_cast<ssize_t>(kForged.size());
               if (fd >= 0) close(fd);
               return written;
             }))
           ADD_FAILURE() << "no slot forged";
       }},
      // Whole, its numbers checked against each other: no run on this file, and no command.
      {"the runner's progress file, a slot for a group past the end of the board",
       [](const fs::path& top) { return Board(top, kHeader); }, nullptr, kUsage,
       std::string(kPath) +
           " is not the file of the run that was cut off (a copy put back?); nothing was "
           "changed; check which copy holds that run's changes\r\n",
       true, [](const fs::path& top) { return LeftAlone(top, SlotPastTheEnd()); }, nullptr,
       [](const fs::path& top) {
         MakeProgress(top, 0600, SlotPastTheEnd());
         chown((top / kProgress).c_str(), RunnerId(), RunnerId());
       }},
      {"the runner's progress file, its group may write it",
       [](const fs::path& top) { return Board(top, kHeader); }, nullptr, kNotOpened,
       NotOwn(" (others may write it)"), true,
       [](const fs::path& top) { return LeftAlone(top, {}); }, nullptr,
       [](const fs::path& top) {
         MakeProgress(top, 0620, {});
         chown((top / kProgress).c_str(), RunnerId(), RunnerId());
       }},
      // Held under a read lock of its run byte: another run, were the file taken for one's.
      {"the progress file the board user's, held by that user",
       [](const fs::path& top) { return Board(top, kHeader); },
       [who](const fs::path& top, const std::string& cwd) {
         const fs::path progress = top / kProgress;
         Holder holder([who, progress] {
           if (!who->Become()) return false;
           const int fd = open(progress.c_str(), O_RDWR | O_CREAT, 0644);
           struct flock lock = host::posix::LockRange(F_RDLCK, kRunLock, 1);
           return fd >= 0 && fcntl(fd, F_OFD_SETLK, &lock) == 0;
         });
         if (!holder.holding()) return RunResult();
         return RunIn(top, cwd);
       },
       kNotOpened, OwnedBy(board), true, [](const fs::path& top) { return LeftAlone(top, {}); }},
  };
}

// Rows that need a runner other than the owner of the tree: only where the test runs as root.
std::vector<Row> RunnerRows() {
  if (geteuid() != 0) return {};
  return {
      {"a header that an ACL lets the runner read but not write",
       [](const fs::path& top) { return Board(top, kHeader); }, nullptr, kNotOpened,
       Refused("opened for update", "access denied"), true,
       [](const fs::path& top) { return Holds(top / kHeader, kBoard); }, nullptr,
       [](const fs::path& top) {
         if (!ReadableOnlyByTheRunner(top / kHeader))
           ADD_FAILURE() << "no ACL: " << strerror(errno);
       }},
  };
}

TEST(UpgradeInAHostileTree, EachFaultIsMetOrToldTruly) {
  char start[PATH_MAX];
  ASSERT_NE(getcwd(start, sizeof start), nullptr);
  ASSERT_EQ(Unreachable(), "");
  std::vector<Row> rows = Rows();
  for (Row& row : RunnerRows()) rows.push_back(std::move(row));
  const BoardUser user;
  if (geteuid() == 0) {
    EXPECT_NE(user.uid(), 0u) << "useradd made no board user";
  }
  for (Row& row : BoardUserRows(user)) rows.push_back(std::move(row));
  if (geteuid() != 0) std::printf("the board user's rows need root: skipped\n");
  for (const Row& row : rows) {
    TempTree tree;
    const fs::path top = tree.root();
    const std::string cwd = row.make(top);
    ASSERT_EQ(chdir(start), 0);
    if (cwd.empty()) {
      ADD_FAILURE() << row.what << ": the tree could not be laid out";
      continue;
    }
    OpenToAll(top);
    if (row.unlistable != nullptr) Unlistable(top / row.unlistable);
    if (row.restrict) row.restrict(top);
    const RunResult run = row.run ? row.run(top, cwd) : RunIn(top, cwd);
    if (row.restrict) OpenToAll(top);
    EXPECT_EQ(run.status, row.status) << row.what << "\n" << run.out;
    EXPECT_EQ(run.out, (row.warned ? std::string(kWarnings) : "") + row.said) << row.what;
    if (row.unlistable != nullptr) fs::permissions(top / row.unlistable, fs::perms::all);
    if (row.check) {
      EXPECT_EQ(row.check(top), "") << row.what;
    }
    // Deeper than PATH_MAX: only a removal that walks by descriptors takes it down.
    if (cwd.size() > 1000) {
      EXPECT_EQ(std::system(("rm -rf " + top.string() + "/d*").c_str()), 0);
    }
  }
}

}  // namespace
