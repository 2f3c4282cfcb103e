// A forked child of the test that takes hold of something (opens, locks) on the Linux host
// and keeps it until released, or for a while: another program, for real.
#ifndef TESTS_HOLDER_H
#define TESTS_HOLDER_H

#include <fcntl.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>

class Holder {
 public:
  static constexpr std::chrono::milliseconds kUntilReleased{-1};

  // Forks. The child first closes every DOS handle it inherited, so that what it holds is
  // its own, then runs hold, which answers whether it got what it should. The constructor
  // returns once it has. When the child is done holding (released, or holdFor over) it runs
  // beforeExit and exits, letting go of everything.
  explicit Holder(std::function<bool()> hold, std::chrono::milliseconds holdFor = kUntilReleased,
                  std::function<void()> beforeExit = nullptr);
  ~Holder();
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

  // Whether hold answered true.
  bool holding() const { return holding_; }
  // Tells the child to let go and waits for it to end: its exit status (0 when all went
  // well in it).
  int Release();
  // Ends the child at once (SIGKILL), as a program that dies holding it; waits for the end.
  void Kill();

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool holding_ = false;
  int status_ = -1;
};

// Another program of the board that locks a record: a write lock on the word (two bytes) at
// offset of path, classic (F_SETLK) as Linux programs take it, or an open file description's
// (F_OFD_SETLK) as a DOS emulator's are. Held as a Holder holds.
class WordLockHolder : public Holder {
 public:
  WordLockHolder(const std::filesystem::path& path, size_t offset, int command = F_SETLK,
                 std::chrono::milliseconds holdFor = kUntilReleased,
                 std::function<void()> beforeExit = nullptr);
};

// Another program's fcntl lock on any bytes (LockBytesOf: length 0 to the end and past it),
// a write or a read lock, classic (F_SETLK) or an open file description's (F_OFD_SETLK).
// Held as a Holder holds.
class RangeLockHolder : public Holder {
 public:
  RangeLockHolder(const std::filesystem::path& path, off_t offset, off_t length,
                  short type = F_WRLCK, int command = F_SETLK);
};

#endif
