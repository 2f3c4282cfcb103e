/*
 * Starts a child process by fork and gives the test a handle to it. StartProgram makes the pipes
 * and the pseudo-terminal in the parent; the child then goes through BecomeProgram, which sets up
 * its descriptors, user, folder and files in that order and never returns. The parent closes its
 * copies of the child's ends and hands its own to Started, whose Wait reaps the child once and
 * keeps the status for later calls.
 */
#include "program.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// The test's end and the program's of each standard file, -1 where the test has none.
struct Ends {
  int test = -1;
  int program = -1;
};

// In the child: its standard files, the descriptors passed, its user, its folder, then the
// program.
[[noreturn]] void BecomeProgram(const std::vector<char*>& argv, const std::vector<std::string>& cwd,
                                const StartOptions& options, const Ends (&ends)[3]) {
  const Stream* streams[3] = {&options.in, &options.out, &options.err};
  for (int fd = 0; fd < 3; ++fd) {
    if (streams[fd]->to == Stream::To::kNull)
      dup2(open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY), fd);
    else if (streams[fd]->to == Stream::To::kDescriptor)
      dup2(streams[fd]->fd, fd);
    else if (ends[fd].program >= 0)
      dup2(ends[fd].program, fd);
  }
  // Moved above where they go first, so that none is put over another still to be moved.
  const int first = 3, past = first + static_cast<int>(options.passed.size());
  // With passed = {7, 3}, past is 5: the copies land at 5 or above, then go to 3 and 4. Putting 7
  // straight onto 3 would have destroyed the second descriptor before its turn. close_range then
  // drops the copies and whatever else is open from 5 up.
  std::vector<int> moved;
  for (const int fd : options.passed) moved.push_back(fcntl(fd, F_DUPFD, past));
  for (size_t i = 0; i < moved.size(); ++i) dup2(moved[i], first + static_cast<int>(i));
  close_range(static_cast<unsigned>(past), ~0U, 0);

  // The group goes first: once setuid has given up root, setgid would be refused.
  if (options.user && (setgid(*options.user) != 0 || setuid(*options.user) != 0)) _exit(125);
  for (const std::string& part : cwd)
    if (chdir(part.c_str()) != 0) _exit(126);
  for (int fd = 0; fd < 3; ++fd) {
    if (streams[fd]->to != Stream::To::kFile) continue;
    const int file = open(streams[fd]->path.c_str(), streams[fd]->flags, 0666);
    if (file < 0 || dup2(file, fd) != fd) _exit(126);
    close(file);
  }
  if (options.prepare && !options.prepare()) _exit(126);
  // Ends with _exit, so that the child does not run the test's exit handlers or flush its copies
  // of the test's buffers.
  if (options.instead) _exit(options.instead());
  execv(argv[0], argv.data());
  dprintf(STDERR_FILENO, "%s could not be run: %s\n", argv[0], strerror(errno));
  _exit(127);
}

}  // namespace

Started::Started(Started&& other) noexcept
    : pid_(other.pid_),
      out_(other.out_),
      err_(other.err_),
      terminal_(other.terminal_),
      status_(other.status_) {
  // Leaves the moved-from handle nothing to kill or wait for.
  other.pid_ = -1;
}

Started::~Started() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  Wait();
}

int Started::Wait(struct rusage* usage) {
  if (pid_ <= 0) return status_;
  while (wait4(pid_, &status_, 0, usage) < 0 && errno == EINTR) {
  }
  // A reaped pid may be given to another process, so it is forgotten here: the destructor then
  // kills nothing, and a second Wait answers status_.
  pid_ = -1;
  return status_;
}

Started StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const StartOptions& options) {
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> cwd;
  for (const fs::path& part : options.cwd) cwd.push_back(part.string());

  // Every descriptor made here is kept from the other programs a test starts meanwhile
  // (from other threads), which would hold this one's output open past its end.
  Ends ends[3];
  int master = -1, slave = -1;
  const Stream* streams[3] = {&options.in, &options.out, &options.err};
  for (int fd = 0; fd < 3; ++fd) {
    if (streams[fd]->to == Stream::To::kPipe) {
      int pipe[2];
      if (pipe2(pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
      ends[fd] = {pipe[0], pipe[1]};
    } else if (streams[fd]->to == Stream::To::kTerminal) {
      struct winsize size = {};
      size.ws_col = options.columns;
      if (master < 0 &&
          (openpty(&master, &slave, nullptr, nullptr, &size) != 0 ||
           fcntl(master, F_SETFD, FD_CLOEXEC) != 0 || fcntl(slave, F_SETFD, FD_CLOEXEC) != 0))
        throw std::runtime_error("openpty failed");
      // The test end stays -1 here, so the loop after the fork skips this entry and slave is
      // closed just once, even with several files on the terminal.
      ends[fd].program = slave;
    }
  }

  Started started;
  started.pid_ = fork();
  if (started.pid_ < 0) throw std::runtime_error("fork failed");
  if (started.pid_ == 0) BecomeProgram(argv, cwd, options, ends);
  if (slave >= 0) close(slave);
  // While the parent kept a write end open, reading the pipe would never come to its end.
  for (const Ends& end : ends)
    if (end.test >= 0) close(end.program);
  started.out_ = ends[STDOUT_FILENO].test;
  started.err_ = ends[STDERR_FILENO].test;
  started.terminal_ = master;
  return started;
}

int ExitStatus(int waitStatus) {
  return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
}
