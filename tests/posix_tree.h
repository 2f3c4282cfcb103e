// What the Linux host's tests stand on: a temporary directory tree to run in, and forked
// child processes that hold real opens and locks on it.
#ifndef TESTS_POSIX_TREE_H
#define TESTS_POSIX_TREE_H

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>

// A temporary directory (mkdtemp) that is the current directory while the object lives;
// removed, with everything below it, afterwards. Paths are relative to it.
class TempTree {
 public:
  TempTree();
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& path() const { return path_; }
  std::string Path(const std::string& relative) const { return path_ + "/" + relative; }

  // Makes a file (and any directories above it) holding content, with mode.
  void File(const std::string& relative, const std::string& content = "", mode_t mode = 0644) const;
  void Dir(const std::string& relative) const;
  void Link(const std::string& relative, const std::string& target) const;
  // The file's bytes; "<missing>" when there is no such file.
  std::string Contents(const std::string& relative) const;
  bool Exists(const std::string& relative) const;
  // Makes relative the current directory.
  void Enter(const std::string& relative) const;

 private:
  std::string path_;
  std::string previous_;
};

// A forked child of the test that takes hold of something (opens, locks) and keeps it until
// released, or for holdFor. The child first closes every DOS handle it inherited, so what
// it holds is its own. The constructor returns once the child holds it.
class Child {
 public:
  using Forever = std::chrono::milliseconds;
  static constexpr Forever kUntilReleased{-1};

  // hold runs in the child and answers whether it got what it should; beforeExit runs in
  // the child when it is done holding, just before it exits (and so lets go).
  explicit Child(std::function<bool()> hold, std::chrono::milliseconds holdFor = kUntilReleased,
                 std::function<void()> beforeExit = nullptr);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Whether hold answered true.
  bool holding() const { return holding_; }
  // Tells the child to let go and waits for it to end: its exit status (0 when all went
  // well in it).
  int Release();
  // Whether the child has ended already, without waiting.
  bool Ended();

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool holding_ = false;
  int status_ = -1;
};

#endif
