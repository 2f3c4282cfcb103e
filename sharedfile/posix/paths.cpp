// DOS names and paths on a Linux tree: the drive root, 8.3 names, letter case, hidden
// dot-names, and symbolic links kept inside the drive.
#include <limits.h>

#include <algorithm>
#include <cstring>

#include "calls.h"
#include "posix.h"

namespace sharedfile::host::posix {

// ---------------------------------------------------------------------------------------
// DOS names
// ---------------------------------------------------------------------------------------

namespace {

bool IsDosChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u <= ' ' || u >= 0x80) return false;
  return std::strchr("\".*+,/:;<=>?[\\]|", c) == nullptr;
}

bool AllDosChars(std::string_view text) {
  return std::all_of(text.begin(), text.end(), IsDosChar);
}

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// The DOS name a host name shows, and whether it shows it hidden; false when DOS does not
// see the host name at all.
bool DosNameOf(std::string_view hostName, std::string& dosName, bool& hidden) {
  hidden = false;
  if (!IsDosName(hostName)) {
    if (hostName.size() < 2 || hostName[0] != '.' || !IsDosName(hostName.substr(1))) return false;
    hostName.remove_prefix(1);
    hidden = true;
  }
  dosName = UpperCase(hostName);
  return true;
}

std::string Join(const std::string& directory, std::string_view name) {
  std::string path = directory;
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

std::string Parent(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

bool IsDosName(std::string_view name) {
  const size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  if (base.empty() || base.size() > 8 || !AllDosChars(base)) return false;
  if (dot == std::string_view::npos) return true;
  const std::string_view extension = name.substr(dot + 1);
  return !extension.empty() && extension.size() <= 3 && AllDosChars(extension);
}

std::string UpperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

bool ReduceComponent(std::string_view given, std::string& reduced) {
  const size_t dot = given.find('.');
  const std::string_view base = given.substr(0, dot);
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : given.substr(dot + 1);
  if (base.empty() || !AllDosChars(base) || !AllDosChars(extension)) return false;
  reduced = std::string(base.substr(0, 8));
  if (!extension.empty()) {
    reduced += '.';
    reduced += extension.substr(0, 3);
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// The drive
// ---------------------------------------------------------------------------------------

namespace {

// Whether host directory dir holds a directory named BBS in any letter case: 1, 0, or -1
// with errno set when that cannot be told. The exact name is asked for first, which needs
// only leave to enter dir; only without it is dir listed for BBS in other letter cases. A
// directory that can be neither asked nor listed is no answer either way.
int HoldsBoard(const std::string& dir) {
  struct stat status;
  const int exact = SystemCall.stat(Join(dir, "BBS").c_str(), &status);
  if (exact == 0 && S_ISDIR(status.st_mode)) return 1;
  // A file named BBS is no board, and says nothing of a bbs folder beside it.
  if (exact != 0 && errno != ENOENT && errno != ENOTDIR) return -1;
  DIR* listing = Robust([&] { return SystemCall.opendir(dir.c_str()); });
  if (listing == nullptr) return -1;
  int found = 0;
  for (;;) {
    errno = 0;
    const dirent* entry = SystemCall.readdir(listing);
    if (entry == nullptr) {
      if (errno != 0) found = -1;
      break;
    }
    if (strcasecmp(entry->d_name, "BBS") != 0) continue;
    if (SystemCall.stat(Join(dir, entry->d_name).c_str(), &status) != 0) {
      // Gone since the listing, or a link to nowhere: no board there.
      if (errno == ENOENT || errno == ENOTDIR) continue;
      found = -1;
      break;
    }
    if (S_ISDIR(status.st_mode)) {
      found = 1;
      break;
    }
  }
  const int error = errno;
  SystemCall.closedir(listing);
  errno = error;
  return found;
}

}  // namespace

uint16_t FindDrive(Drive& drive) {
  char cwd[PATH_MAX];
  if (SystemCall.getcwd(cwd, sizeof cwd) == nullptr)
    return errno == ENOENT ? kCurrentDirectory : DosError(errno, Failing::kPath);
  drive.cwd = cwd;
  // Found again on every resolution: it costs a few directory reads per open or search,
  // and follows the process when it changes directory.
  for (std::string dir = drive.cwd;; dir = Parent(dir)) {
    const int holds = HoldsBoard(dir);
    if (holds < 0) return DosError(errno, Failing::kPath);
    if (holds > 0) {
      drive.root = dir;
      return 0;
    }
    if (dir == "/") break;
  }
  drive.root = drive.cwd;
  return 0;
}

bool InsideRoot(const std::string& root, const std::string& path) {
  if (path.compare(0, root.size(), root) != 0) return false;
  return path.size() == root.size() || root == "/" || path[root.size()] == '/';
}

// ---------------------------------------------------------------------------------------
// Directory entries
// ---------------------------------------------------------------------------------------

uint8_t DosAttribute(const struct stat& status, bool hidden) {
  uint8_t attribute;
  if (S_ISDIR(status.st_mode)) {
    attribute = kAttrDirectory;
  } else if (S_ISREG(status.st_mode)) {
    // Every host file counts as written since the last backup; one that nobody may write
    // is read-only.
    attribute = kAttrArchive;
    if ((status.st_mode & 0222) == 0) attribute |= kAttrReadOnly;
  } else {
    return 0xFF;
  }
  if (hidden) attribute |= kAttrHidden;
  return attribute;
}

namespace {

// kRefused: a link that leads nowhere; kOutside: one that leads out of the drive; kClash:
// two host names that are the name only in other letter cases. kFailed: the disk did not
// answer (errno set). That is never "no such file": an open that took it so would create
// the file anew, empty, over the one that is there.
enum class Found { kYes, kNo, kRefused, kOutside, kClash, kFailed };

// Stats host path path for DOS: a symbolic link is followed only when it leads inside
// root, and then path becomes where it leads; where follow is false, it is the entry found.
Found StatInsideRoot(const std::string& root, std::string& path, struct stat& status, bool follow) {
  if (SystemCall.lstat(path.c_str(), &status) != 0)
    return errno == ENOENT || errno == ENOTDIR ? Found::kNo : Found::kFailed;
  if (!S_ISLNK(status.st_mode) || !follow) return Found::kYes;
  char target[PATH_MAX];
  // A dangling link, or one that leaves the drive, is never followed nor created through.
  if (SystemCall.realpath(path.c_str(), target) == nullptr)
    return errno == ENOENT || errno == ELOOP || errno == ENOTDIR ? Found::kRefused : Found::kFailed;
  if (!InsideRoot(root, target)) return Found::kOutside;
  if (SystemCall.stat(target, &status) != 0) return Found::kFailed;
  path = target;
  return Found::kYes;
}

struct Candidate {
  std::string hostName;
  std::string dosName;
  bool hidden;
};

// Plain names before hidden ones, then host byte order: the same choice every time.
bool Preferred(const Candidate& a, const Candidate& b) {
  if (a.dosName != b.dosName) return a.dosName < b.dosName;
  if (a.hidden != b.hidden) return !a.hidden;
  return a.hostName < b.hostName;
}

// False with errno set when dir could not be read, to its end.
bool ListCandidates(const std::string& dir, std::vector<Candidate>& candidates) {
  DIR* listing = Robust([&] { return SystemCall.opendir(dir.c_str()); });
  if (listing == nullptr) return false;
  for (;;) {
    errno = 0;
    const dirent* entry = SystemCall.readdir(listing);
    if (entry == nullptr) break;
    Candidate candidate{entry->d_name, {}, false};
    if (candidate.hostName == "." || candidate.hostName == "..") continue;
    if (DosNameOf(candidate.hostName, candidate.dosName, candidate.hidden))
      candidates.push_back(std::move(candidate));
  }
  // A listing cut short by an error is no listing: a name missing from it may be there.
  const int error = errno;
  SystemCall.closedir(listing);
  errno = error;
  if (error != 0) return false;
  std::sort(candidates.begin(), candidates.end(), Preferred);
  return true;
}

// Finds DOS name name (as cut to 8+3) in host directory dir: the host name as given,
// else any host name that shows the same DOS name. On kYes, path and status are those of
// the entry (where a link inside the drive leads, unless follow is false).
Found Lookup(const std::string& root, const std::string& dir, const std::string& name,
             std::string& path, bool& hidden, struct stat& status, bool follow = true) {
  hidden = false;
  path = Join(dir, name);
  const Found exact = StatInsideRoot(root, path, status, follow);
  std::vector<Candidate> candidates;
  const std::string wanted = UpperCase(name);
  if (exact == Found::kYes) {
    // The exact name beside another spelling of it is a pair DOS could never hold either:
    // refused where the directory can be listed; one that cannot is asked for the exact name.
    if (!ListCandidates(dir, candidates)) return exact;
    size_t spellings = 0;
    for (const Candidate& candidate : candidates)
      spellings += !candidate.hidden && candidate.dosName == wanted;
    return spellings > 1 ? Found::kClash : exact;
  }
  if (exact != Found::kNo) return exact;

  // A directory that could not be listed may hold the name in another letter case: that is
  // no "not there" either, or an open would go on to create the file over it.
  if (!ListCandidates(dir, candidates)) return Found::kFailed;
  const Candidate* match = nullptr;
  for (const Candidate& candidate : candidates) {
    if (candidate.dosName != wanted) continue;
    // Plain names sort first: a second one of the same kind is a pair DOS could never hold,
    // and neither is taken for the other.
    if (match != nullptr) {
      if (candidate.hidden == match->hidden) return Found::kClash;
      break;
    }
    match = &candidate;
  }
  if (match == nullptr) return Found::kNo;
  path = Join(dir, match->hostName);
  hidden = match->hidden;
  return StatInsideRoot(root, path, status, follow);
}

// The DOS error of a lookup that found no entry DOS may use.
uint16_t LookupError(Found found) {
  switch (found) {
    case Found::kOutside:
      return kLinkOutside;
    case Found::kClash:
      return kNameClash;
    case Found::kFailed:
      return DosError(errno, Failing::kPath);
    default:
      return kPathNotFound;
  }
}

}  // namespace

bool ListDirectory(const std::string& root, const std::string& dir, std::vector<DosEntry>& entries,
                   std::vector<std::string>* outside) {
  std::vector<Candidate> candidates;
  if (!ListCandidates(dir, candidates)) return false;
  const std::string* previous = nullptr;
  for (const Candidate& candidate : candidates) {
    // One entry per DOS name: the first candidate is the one a path finds, and where that
    // one is not seen (a link out of the drive), none is.
    const bool first = previous == nullptr || *previous != candidate.dosName;
    previous = &candidate.dosName;
    if (!first) continue;
    std::string path = Join(dir, candidate.hostName);
    struct stat status;
    const Found found = StatInsideRoot(root, path, status, true);
    if (found == Found::kFailed) return false;
    if (found == Found::kOutside && outside != nullptr) outside->push_back(candidate.dosName);
    if (found != Found::kYes) continue;
    const uint8_t attribute = DosAttribute(status, candidate.hidden);
    if (attribute == 0xFF) continue;
    entries.push_back({candidate.hostName, candidate.dosName, attribute, status});
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// Paths
// ---------------------------------------------------------------------------------------

namespace {

// A DOS path's components, and where the walk through them starts: the root for a path
// from it, else the current directory. named: the path ends in a last component, not in a
// separator (or nothing).
struct PathParts {
  std::string start;
  std::vector<std::string_view> parts;
  bool named = false;
};

// Splits path, its drive's letter taken off (C: alone, the others answered as DOS answers
// a handle call or a search on a drive that is not there): 0, or the DOS error.
uint16_t SplitPath(const char* path, const Drive& drive, PathParts& split) {
  std::string_view rest(path);
  if (rest.size() >= 2 && rest[1] == ':') {
    if (rest[0] != 'C' && rest[0] != 'c') return kPathNotFound;
    rest.remove_prefix(2);
  }
  split.start = !rest.empty() && IsSeparator(rest[0]) ? drive.root : drive.cwd;
  size_t start = 0;
  for (size_t i = 0; i <= rest.size(); ++i) {
    if (i < rest.size() && !IsSeparator(rest[i])) continue;
    if (i > start) split.parts.push_back(rest.substr(start, i - start));
    start = i + 1;
  }
  split.named = !rest.empty() && !IsSeparator(rest.back());
  return 0;
}

// Walks from dir into the directory part names: 0, or the DOS error.
uint16_t StepInto(const Drive& drive, std::string& dir, std::string_view part) {
  if (part == ".") return 0;
  if (part == "..") {
    // The drive root is its own parent, as on DOS.
    if (dir != drive.root) dir = Parent(dir);
    return 0;
  }
  std::string name;
  if (!ReduceComponent(part, name)) return kPathNotFound;
  std::string found;
  bool hidden;
  struct stat status;
  const Found lookup = Lookup(drive.root, dir, name, found, hidden, status);
  if (lookup != Found::kYes) return LookupError(lookup);
  if (!S_ISDIR(status.st_mode)) return kPathNotFound;
  dir = found;
  return 0;
}

// The last component, part, in the directory resolved holds: as it is there, or as given
// where it is not. 0, or the DOS error.
uint16_t ResolveLast(const Drive& drive, std::string_view part, LastPart last,
                     ResolvedPath& resolved) {
  if (last == LastPart::kPattern) {
    resolved.last = std::string(part);
    return 0;
  }
  if (part == "." || part == "..") {
    // Names a directory; nothing opens or creates one.
    if (const uint16_t error = StepInto(drive, resolved.directory, part)) return error;
    resolved.last = ".";
    resolved.exists = SystemCall.stat(resolved.directory.c_str(), &resolved.status) == 0;
    return 0;
  }
  if (!ReduceComponent(part, resolved.last)) return kPathNotFound;
  std::string found;
  const Found lookup = Lookup(drive.root, resolved.directory, resolved.last, found, resolved.hidden,
                              resolved.status, last != LastPart::kOwnName);
  if (lookup == Found::kNo) return 0;
  if (lookup != Found::kYes) return LookupError(lookup);
  resolved.exists = true;
  // A link to the root names the root as "." does: its parent lies outside the drive.
  if (found == drive.root) {
    resolved.directory = drive.root;
    resolved.last = ".";
    return 0;
  }
  resolved.directory = Parent(found);
  resolved.last = found.substr(found.find_last_of('/') + 1);
  return 0;
}

}  // namespace

uint16_t ResolvePath(const char* path, LastPart last, ResolvedPath& resolved) {
  Drive drive;
  if (const uint16_t error = FindDrive(drive)) return error;
  resolved = ResolvedPath();
  resolved.root = drive.root;
  PathParts split;
  if (const uint16_t error = SplitPath(path, drive, split)) return error;
  // A path that ends in a separator (or is empty) names no last component.
  const size_t directories = split.named ? split.parts.size() - 1 : split.parts.size();
  std::string dir = split.start;
  for (size_t i = 0; i < directories; ++i)
    if (const uint16_t error = StepInto(drive, dir, split.parts[i])) return error;
  resolved.directory = dir;
  return split.named ? ResolveLast(drive, split.parts.back(), last, resolved) : 0;
}

}  // namespace sharedfile::host::posix
