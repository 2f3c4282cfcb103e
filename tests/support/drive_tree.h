// A temporary tree that is the current directory while it lives, so that the Linux host
// finds its DOS drive there; with the few file helpers the host's tests need. When it goes,
// every DOS file handle goes with it.
#ifndef TESTS_DRIVE_TREE_H
#define TESTS_DRIVE_TREE_H

#include <sys/types.h>

#include <string>

#include <sharedfile/text.h>

#include "board.h"

// A zero-terminated name or text as the routines take it.
sharedfile::String Text(const char* text);

class DriveTree {
 public:
  DriveTree();
  ~DriveTree();
  DriveTree(const DriveTree&) = delete;
  DriveTree& operator=(const DriveTree&) = delete;

  // The tree's top, resolved (the host sees the current directory as getcwd gives it).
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
  TempTree tree_;
  std::string path_;
  std::string previous_;
};

#endif
