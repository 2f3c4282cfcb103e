// A program started as a child process of the test (the utility, mostly): where and as whom
// it starts, where its standard files go, and a handle to it while it runs.
#ifndef TESTS_SUPPORT_PROGRAM_H
#define TESTS_SUPPORT_PROGRAM_H

#include <sys/resource.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Where one of the program's standard files goes; as constructed, the test's own.
struct Stream {
  enum class To { kTest, kPipe, kNull, kTerminal, kDescriptor, kFile };
  To to;
  int fd;            // kDescriptor: one of the test's, the program's from then on too
  std::string path;  // kFile: opened there by the program's user, from its working directory
  int flags;

  explicit Stream(To sentTo = To::kTest, int descriptor = -1, std::string file = "",
                  int openFlags = 0)
      : to(sentTo), fd(descriptor), path(std::move(file)), flags(openFlags) {}
  // A pipe to the test (standard output or error); its end is the handle's.
  static Stream Pipe() { return Stream(To::kPipe); }
  static Stream Null() { return Stream(To::kNull); }
  // The one pseudo-terminal of the run, whichever of its files are on it.
  static Stream Terminal() { return Stream(To::kTerminal); }
  static Stream Descriptor(int fd) { return Stream(To::kDescriptor, fd); }
  static Stream File(std::string path, int flags) {
    return Stream(To::kFile, -1, std::move(path), flags);
  }
};

struct StartOptions {
  // Entered a folder at a time, so that it may be longer than PATH_MAX; empty: the test's.
  std::filesystem::path cwd;
  std::optional<uid_t> user;  // its user and group, where the test runs as root
  Stream in, out, err;
  unsigned short columns = 0;  // the terminal's width; 0 when it does not tell
  // The test's descriptors it gets, as its 3, 4 and on. It has none of the test's others:
  // a holder's release pipe kept open in it would keep the holder holding.
  std::vector<int> passed;
  // Done in the child last before the program starts; false ends it with status 126.
  std::function<bool()> prepare;
  // Run in the child in place of the program (the driver itself, on the fast clock): what it
  // answers is the exit status.
  std::function<int()> instead;
};

// A program started and not yet waited for: ended (SIGKILL) and waited for when it goes
// unless the test waited itself, so that a test that stops early leaves nothing behind.
class Started {
 public:
  Started(Started&& other) noexcept;
  Started& operator=(Started&&) = delete;
  ~Started();

  pid_t pid() const { return pid_; }
  // The test's ends of its pipes and of its terminal, -1 where it has none: the test's to
  // read and close (ReadToTheEnd and ReadAll close them at their end).
  int out() const { return out_; }
  int err() const { return err_; }
  int terminal() const { return terminal_; }

  // Waits for the end: the wait status; usage, where given, what the program used.
  int Wait(struct rusage* usage = nullptr);

 private:
  friend Started StartProgram(const std::string&, const std::vector<std::string>&,
                              const StartOptions&);
  Started() = default;

  pid_t pid_ = -1;
  int out_ = -1, err_ = -1, terminal_ = -1;
  int status_ = -1;
};

// Starts program with arguments as options say, without waiting for it. Where it cannot
// be run it says why on its standard error and ends with status 127.
Started StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const StartOptions& options);

// The exit status in a wait status, or -1 where the program did not exit (a signal ended it).
int ExitStatus(int waitStatus);

#endif
