// Prints how soon a wait on another program ends once that program lets go: the median time
// from the release to the waiter's success, and the processor the waiter used meanwhile,
// for a lock on a record's bytes and for an open that meets a sharing conflict. Each is
// measured twice: waited as the library waits now (LockBytesWaiting, OpenFile), and waited
// by whole pauses, the call tried once and then after each RetryPause, as every wait of
// the library was made before.
// Usage: wait_bench [ROUNDS]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <sharedfile/sharedfile.h>
#include <sharedfile/wait.h>

namespace fs = std::filesystem;
using namespace sharedfile;

namespace {

constexpr uint32_t kRecordWord = 114;
constexpr uint8_t kReadWriteDenyNone = kReadWriteAccess | kShareDenyNone;

double Now() {
  struct timespec now = {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

double ProcessorSeconds() {
  struct rusage usage = {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
         usage.ru_stime.tv_usec / 1e6;
}

String Text(const std::string& text) {
  return String(text.data(), static_cast<uint16_t>(text.size()));
}

// Another program: takes hold with hold() (in a child of its own), keeps it for holdFor
// seconds, notes the moment just before it lets go and exits, letting go. The moment comes
// back through a pipe.
class Holder {
 public:
  Holder(const std::function<bool()>& hold, double holdFor) {
    int ready[2];
    if (pipe(ready) != 0 || pipe(released_) != 0) std::exit(1);
    pid_ = fork();
    if (pid_ == 0) {
      const char held = hold() ? 1 : 0;
      if (write(ready[1], &held, 1) != 1) _exit(1);
      usleep(static_cast<useconds_t>(holdFor * 1e6));
      const double at = Now();
      if (write(released_[1], &at, sizeof at) != sizeof at) _exit(1);
      _exit(0);
    }
    char held = 0;
    holding_ = read(ready[0], &held, 1) == 1 && held == 1;
    close(ready[0]);
    close(ready[1]);
  }
  bool holding() const { return holding_; }
  // When it let go; waits for its end.
  double Released() {
    double at = 0;
    if (read(released_[0], &at, sizeof at) != sizeof at) at = 0;
    waitpid(pid_, nullptr, 0);
    close(released_[0]);
    close(released_[1]);
    return at;
  }

 private:
  pid_t pid_ = -1;
  int released_[2] = {-1, -1};
  bool holding_ = false;
};

// Tries once, then again after every whole pause: every wait of the library before.
bool ByWholePauses(const std::function<bool()>& tryOnce) {
  for (uint16_t pauses = 0; pauses <= kRetryLimit; ++pauses) {
    if (tryOnce()) return true;
    RetryPause();
  }
  return false;
}

struct Figures {
  std::vector<double> afterRelease;  // seconds from the release to the success
  double processor = 0;              // of the waiter, in all
  double waited = 0;                 // seconds waited, in all
};

// rounds waits: each round the holder takes hold and keeps it a while (0.3 s to 0.9 s, the
// release falling anywhere in a pause), the waiter waits with wait.
Figures Measure(int rounds, const std::function<bool()>& hold, const std::function<bool()>& wait,
                const std::function<void()>& letGo) {
  Figures figures;
  for (int round = 0; round < rounds; ++round) {
    Holder holder(hold, 0.3 + 0.6 * round / rounds);
    if (!holder.holding()) {
      std::fprintf(stderr, "the holder did not get hold\n");
      std::exit(1);
    }
    const double start = Now();
    const double processor = ProcessorSeconds();
    const bool done = wait();
    const double end = Now();
    figures.processor += ProcessorSeconds() - processor;
    figures.waited += end - start;
    const double released = holder.Released();
    if (!done) std::fprintf(stderr, "a wait failed: %u\n", LastError());
    figures.afterRelease.push_back(end - released);
    letGo();
  }
  return figures;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void Print(const char* what, const Figures& figures) {
  std::printf(
      "  %-28s median %8.3f ms after the release (worst %8.3f), processor %.2f%% of "
      "the wait\n",
      what, Median(figures.afterRelease) * 1e3,
      *std::max_element(figures.afterRelease.begin(), figures.afterRelease.end()) * 1e3,
      100 * figures.processor / figures.waited);
}

// Another program holds a lock on the record's word (an OFD lock, as a DOS program's is).
void RecordLock(const fs::path& file, const std::string& name, int rounds) {
  auto hold = [&] {
    const int fd = open(file.c_str(), O_RDWR);
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kRecordWord;
    lock.l_len = 2;
    return fd >= 0 && fcntl(fd, F_OFD_SETLK, &lock) == 0;
  };
  const FileHandle h = OpenFile(Text(name), kReadWriteDenyNone);
  if (h <= 0) std::exit(1);
  auto letGo = [&] { UnlockBytes(h, kRecordWord, 2); };
  std::printf("a lock on a record's bytes, %d rounds:\n", rounds);
  Print(
      "waited by whole pauses",
      Measure(
          rounds, hold,
          [&] { return ByWholePauses([&] { return LockBytes(h, kRecordWord, 2) == 0; }); }, letGo));
  Print("LockBytesWaiting",
        Measure(
            rounds, hold, [&] { return LockBytesWaiting(h, kRecordWord, 2) == 0; }, letGo));
  CloseFile(h);
}

// Another program has the file open denying all; the waiter opens it deny-none.
void SharingConflict(const std::string& name, int rounds) {
  auto hold = [&] { return OpenFile(Text(name), kReadWriteAccess | kShareDenyAll) > 0; };
  FileHandle h = -1;
  auto letGo = [&] { CloseFile(h); };
  std::printf("an open that meets another program's deny-all open, %d rounds:\n", rounds);
  Print("waited by whole pauses", Measure(
                                      rounds, hold,
                                      [&] {
                                        return ByWholePauses([&] {
                                          SetRetryLimit(0);
                                          h = OpenFile(Text(name), kReadWriteDenyNone);
                                          SetRetryLimit(kRetryLimit);
                                          return h > 0;
                                        });
                                      },
                                      letGo));
  Print("OpenFile", Measure(
                        rounds, hold,
                        [&] {
                          h = OpenFile(Text(name), kReadWriteDenyNone);
                          return h > 0;
                        },
                        letGo));
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 9;
  char tmpl[] = "/tmp/wait-bench-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return perror("mkdtemp"), 1;
  const fs::path root = tmpl;
  fs::current_path(root);
  std::ofstream(root / "MESSAGES.HDR", std::ios::binary) << std::string(136, '\0');
  RecordLock(root / "MESSAGES.HDR", "MESSAGES.HDR", rounds);
  SharingConflict("MESSAGES.HDR", rounds);
  fs::current_path("/");
  fs::remove_all(root);
  return 0;
}
