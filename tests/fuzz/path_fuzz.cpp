// Fuzz target: the Linux host's DOS path resolution never crashes and never resolves to a
// place outside the drive root, whatever path a DOS program hands it; an open through it
// (for reading only: the drive is not changed) opens nothing outside, and a search through
// it neither crashes nor lists anything it should not.
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "posix/posix.h"

using namespace sharedfile;

namespace fs = std::filesystem;

namespace {

constexpr uint8_t kReadDenyNone = 0x40;

void Require(bool holds, const char* what, const std::string& path) {
  if (holds) return;
  std::fprintf(stderr, "%s: \"%s\"\n", what, path.c_str());
  abort();
}

std::string Resolved(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? resolved : "";
}

// A drive to resolve in: a board, names in other letter cases, a hidden file, links that
// stay inside and links that lead out, and a current directory below the root.
std::string MakeDrive() {
  char name[] = "/tmp/path-fuzz-XXXXXX";
  if (mkdtemp(name) == nullptr) abort();
  const fs::path root = Resolved(name);
  fs::create_directories(root / "BBS" / "GLOBAL" / "SYSTEM");
  fs::create_directories(root / "lower" / "Mixed.Dir");
  std::ofstream(root / "BBS" / "GLOBAL" / "SYSTEM" / "MESSAGES.HDR") << "header";
  std::ofstream(root / "lower" / "file.txt") << "file";
  std::ofstream(root / ".hidden.dat") << "hidden";
  fs::create_directory_symlink("BBS/GLOBAL", root / "INSIDE");
  fs::create_directory_symlink("../../..", root / "BBS" / "GLOBAL" / "SYSTEM" / "TOP");
  fs::create_directory_symlink("/", root / "OUT");
  fs::create_directory_symlink("..", root / "UP");
  fs::create_directory_symlink("../../../..", root / "BBS" / "GLOBAL" / "SYSTEM" / "ABOVE");
  fs::create_symlink("/etc/passwd", root / "PASSWD");
  fs::create_symlink("missing", root / "DANGLING");
  return root.string();
}

const std::string Root = MakeDrive();
// Each input runs from below the root; between inputs the fuzzer's own directory is current,
// so that relative corpus paths still work.
const std::string Current = Root + "/BBS/GLOBAL";
const int Home = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
const int Cleanup = atexit([] {
  std::error_code ignored;
  fs::remove_all(Root, ignored);
});

// Every check on one path, from below the drive root.
void Check(const char* name) {
  using host::posix::LastPart;
  for (LastPart last : {LastPart::kName, LastPart::kPattern}) {
    host::posix::ResolvedPath resolved;
    if (host::posix::ResolvePath(name, last, resolved) != 0) continue;
    Require(resolved.root == Root, "another drive root", name);
    Require(host::posix::InsideRoot(Root, resolved.directory), "directory named outside", name);
    Require(host::posix::InsideRoot(Root, Resolved(resolved.directory)), "directory outside", name);
    Require(resolved.last.find('/') == std::string::npos, "a separator in the name", name);
    if (last == LastPart::kName) {
      Require(resolved.last != "..", "a parent as the name", name);
    }
    if (resolved.exists) {
      Require(host::posix::InsideRoot(Root, Resolved(resolved.HostPath())), "file outside", name);
    }
  }

  const host::Reply open = host::Open(name, kReadDenyNone);
  if (!open.failed) {
    const auto handle = static_cast<host::Handle>(open.value);
    const host::posix::OpenedFile* file = host::posix::FindOpenedFile(handle);
    Require(file != nullptr, "an open handle not in the table", name);
    const std::string opened = Resolved("/proc/self/fd/" + std::to_string(file->fd));
    Require(host::posix::InsideRoot(Root, opened), "opened outside", name);
    host::Close(handle);
  }
  constexpr uint16_t kEverything = host::kAttrHidden | host::kAttrSystem | host::kAttrDirectory;
  host::Reply found = host::FindFirst(name, kEverything);
  for (int more = 0; !found.failed && more < 16; ++more) {
    const char* match = host::GetDta()->name;
    Require(strnlen(match, 13) < 13, "a match without its zero", name);
    const std::string_view shown(match);
    Require(host::posix::IsDosName(shown) || shown == "." || shown == "..",
            "a match DOS cannot name", name);
    found = host::FindNext();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // DOS hands over a zero-terminated name: it ends at the first zero byte.
  const std::string path(reinterpret_cast<const char*>(data), size);
  if (chdir(Current.c_str()) != 0) abort();
  Check(path.c_str());
  if (fchdir(Home) != 0) abort();
  return 0;
}
