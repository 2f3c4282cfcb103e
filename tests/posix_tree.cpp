/*
 * Gives tests a throwaway directory to work in and a second process to compete with. The tree's
 * constructor changes the current directory of the whole process and its destructor changes it
 * back, so trees that overlap must end in the reverse order of their making. A child is forked
 * with two pipes: one carries a single byte telling whether it got its hold, the other tells it to
 * let go simply by being closed. The parent blocks until that byte arrives, and later collects the
 * child's exit status once and keeps it.
 */
#include "posix_tree.h"

#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "host.h"

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------
// TempTree
// ---------------------------------------------------------------------------------------

TempTree::TempTree() {
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) throw std::runtime_error("getcwd");
  previous_ = cwd;
  // mkdtemp writes the chosen name over the six X's, so pattern has to be a modifiable string and
  // holds the real path afterwards.
  std::string pattern = (fs::temp_directory_path() / "sharedfile-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  // The host sees the current directory as getcwd gives it: resolved.
  path_ = fs::canonical(pattern).string();
  if (chdir(path_.c_str()) != 0) throw std::runtime_error("chdir");
}

TempTree::~TempTree() {
  // The directory is left before it is removed. A destructor must not throw, so a failed return
  // aborts, while removal errors are dropped through the error_code.
  if (chdir(previous_.c_str()) != 0) std::abort();
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void TempTree::File(const std::string& relative, const std::string& content, mode_t mode) const {
  const fs::path file = Path(relative);
  fs::create_directories(file.parent_path());
  {
    // The inner scope closes the stream before chmod runs. The mode comes last so that a read-only
    // one, such as 0444, cannot hinder the writing, and so that the umask does not alter it.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + file.string());
  }
  if (chmod(file.c_str(), mode) != 0) throw std::runtime_error("chmod");
}

void TempTree::Dir(const std::string& relative) const {
  fs::create_directories(Path(relative));
}

void TempTree::Link(const std::string& relative, const std::string& target) const {
  fs::create_directories(fs::path(Path(relative)).parent_path());
  // The target is stored as given and need not exist. A relative one is resolved from the link's
  // own directory.
  if (symlink(target.c_str(), Path(relative).c_str()) != 0) throw std::runtime_error("symlink");
}

std::string TempTree::Contents(const std::string& relative) const {
  std::ifstream in(Path(relative), std::ios::binary);
  // A file that exists but may not be opened also reads as "<missing>".
  if (!in) return "<missing>";
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool TempTree::Exists(const std::string& relative) const {
  struct stat status;
  // lstat does not follow links, so a link whose target is gone still exists here.
  return lstat(Path(relative).c_str(), &status) == 0;
}

void TempTree::Enter(const std::string& relative) const {
  if (chdir(Path(relative).c_str()) != 0) throw std::runtime_error("chdir " + relative);
}

// ---------------------------------------------------------------------------------------
// Child
// ---------------------------------------------------------------------------------------

Child::Child(std::function<bool()> hold, std::chrono::milliseconds holdFor,
             std::function<void()> beforeExit) {
  int ready[2];
  int release[2];
  if (pipe(ready) != 0 || pipe(release) != 0) throw std::runtime_error("pipe");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    close(ready[0]);
    // While the child kept its own copy of this write end, the parent's close could not wake it.
    close(release[1]);
    // What the parent had open stays the parent's: descriptions shared through fork would
    // keep its sharing marks and locks alive in here.
    for (host::Handle h = 5; h < 255; ++h) host::Close(h);
    const char held = hold() ? 1 : 0;
    if (write(ready[1], &held, 1) != 1) _exit(2);
    struct pollfd wait = {release[0], POLLIN, 0};
    // A closed pipe is reported as a hang-up even though just POLLIN is asked for. A negative
    // time, as in kUntilReleased, waits without limit.
    poll(&wait, 1, static_cast<int>(holdFor.count()));
    if (beforeExit) beforeExit();
    // _exit skips static destructors and atexit handlers and does not flush stdio buffers copied
    // from the parent, which would print their text twice.
    _exit(held ? 0 : 1);
  }
  // With this end closed, a child that dies before reporting makes the read below return 0, so
  // holding_ is false instead of the parent blocking.
  close(ready[1]);
  close(release[0]);
  release_ = release[1];
  char held = 0;
  holding_ = read(ready[0], &held, 1) == 1 && held == 1;
  close(ready[0]);
}

Child::~Child() {
  Release();
}

int Child::Release() {
  // The pipe is closed before the wait, since the child may be waiting for just that. Both members
  // are then reset, so a second call, the destructor's included, does nothing but give the stored
  // status again.
  if (release_ >= 0) {
    close(release_);
    release_ = -1;
  }
  if (pid_ > 0) {
    waitpid(pid_, &status_, 0);
    pid_ = -1;
  }
  // A child ended by a signal has no exit status and gives -1.
  return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

bool Child::Ended() {
  if (pid_ <= 0) return true;
  // A child found ended is reaped here, and its status is kept for a later Release, which must not
  // wait for that pid again.
  if (waitpid(pid_, &status_, WNOHANG) != pid_) return false;
  pid_ = -1;
  return true;
}
