/*
 * Gives a test a temporary directory to work in and moves the process there. The constructor notes
 * the old directory and enters the tree; the destructor closes the DOS handles and goes back. The
 * helpers between take names relative to the tree's top, whatever the current directory is, and
 * most throw when a step fails.
 */
#include "drive_tree.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "host.h"

using namespace sharedfile;

namespace fs = std::filesystem;

String Text(const char* text) {
  return String(text, static_cast<uint16_t>(std::char_traits<char>::length(text)));
}

DriveTree::DriveTree() : path_(fs::canonical(tree_.root()).string()) {
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) throw std::runtime_error("getcwd");
  previous_ = cwd;
  Enter("");
}

DriveTree::~DriveTree() {
  // The files go with the tree, and the DOS handles into them with it, so that the next
  // test in this process starts from handle 5 again.
  for (host::Handle h = 5; h < 255; ++h) host::Close(h);
  // The process leaves before the tree_ member, destroyed after this body, removes the directory.
  // A destructor must not throw, so failure aborts.
  if (chdir(previous_.c_str()) != 0) std::abort();
}

void DriveTree::File(const std::string& relative, const std::string& content, mode_t mode) const {
  const fs::path file = Path(relative);
  fs::create_directories(file.parent_path());
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + file.string());
  }
  // chmod sets mode exactly, where creation is subject to the umask, and comes after the writing
  // so that a mode without write permission does not hinder it.
  if (chmod(file.c_str(), mode) != 0) throw std::runtime_error("chmod");
}

void DriveTree::Dir(const std::string& relative) const {
  fs::create_directories(Path(relative));
}

void DriveTree::Link(const std::string& relative, const std::string& target) const {
  fs::create_directories(fs::path(Path(relative)).parent_path());
  // target is stored as given, not resolved against the tree, and need not exist.
  if (symlink(target.c_str(), Path(relative).c_str()) != 0) throw std::runtime_error("symlink");
}

std::string DriveTree::Contents(const std::string& relative) const {
  std::ifstream in(Path(relative), std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool DriveTree::Exists(const std::string& relative) const {
  struct stat status;
  // lstat does not follow links, so a dangling link counts as existing.
  return lstat(Path(relative).c_str(), &status) == 0;
}

void DriveTree::Enter(const std::string& relative) const {
  if (chdir(Path(relative).c_str()) != 0) throw std::runtime_error("chdir " + relative);
}
