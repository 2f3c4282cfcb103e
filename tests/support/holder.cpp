#include "holder.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <utility>

#include "board.h"
#include "host.h"

using namespace sharedfile;

Holder::Holder(std::function<bool()> hold, std::chrono::milliseconds holdFor,
               std::function<void()> beforeExit) {
  int ready[2];
  int release[2];
  // Not passed on to the programs a test starts meanwhile, which would keep it holding.
  if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(release, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    close(ready[0]);
    close(release[1]);
    // What the parent had open stays the parent's: descriptions shared through fork would
    // keep its sharing marks and locks alive in here.
    for (host::Handle h = 5; h < 255; ++h) host::Close(h);
    // Nor another holder's release pipe, which would keep that one holding.
    for (int fd = 3; fd < 1024; ++fd)
      if (fd != ready[1] && fd != release[0]) close(fd);
    const char held = hold() ? 1 : 0;
    if (write(ready[1], &held, 1) != 1) _exit(2);
    struct pollfd wait = {release[0], POLLIN, 0};
    poll(&wait, 1, static_cast<int>(holdFor.count()));
    if (beforeExit) beforeExit();
    _exit(held ? 0 : 1);
  }
  close(ready[1]);
  close(release[0]);
  release_ = release[1];
  char held = 0;
  holding_ = read(ready[0], &held, 1) == 1 && held == 1;
  close(ready[0]);
}

Holder::~Holder() {
  Release();
}

int Holder::Release() {
  if (release_ >= 0) {
    close(release_);
    release_ = -1;
  }
  if (pid_ > 0) {
    waitpid(pid_, &status_, 0);
    pid_ = -1;
  }
  return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

void Holder::Kill() {
  if (pid_ > 0) kill(pid_, SIGKILL);
  Release();
}

WordLockHolder::WordLockHolder(const std::filesystem::path& path, size_t offset, int command,
                               std::chrono::milliseconds holdFor, std::function<void()> beforeExit)
    : Holder([=] { return LockWord(path, offset, command); }, holdFor, std::move(beforeExit)) {}

RangeLockHolder::RangeLockHolder(const std::filesystem::path& path, off_t offset, off_t length,
                                 short type, int command)
    : Holder([=] { return LockBytesOf(path, offset, length, type, command); }) {}
