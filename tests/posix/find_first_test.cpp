// Find first / find next on the Linux host: the DOS cases of search_cases.h on a real
// tree, then what only a Linux tree has (host names DOS cannot show, dot-names, links,
// FIFOs), and the fields of the DTA.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "drive_tree.h"
#include "holder.h"
#include "host.h"
#include "search_cases.h"

using namespace sharedfile;

namespace {

// The tree of search_cases.h: hidden entries get host names that begin with a dot.
void Build(const DriveTree& tree) {
  for (const search_cases::Entry& entry : search_cases::kTree) {
    std::string path = entry.path;
    for (char& c : path)
      if (c == '\\') c = '/';
    if (entry.attribute & search_cases::kHidden) {
      const size_t slash = path.find_last_of('/');
      path.insert(slash == std::string::npos ? 0 : slash + 1, ".");
    }
    if (entry.attribute & search_cases::kDirectory) {
      tree.Dir(path);
    } else {
      tree.File(path, std::string(entry.size, 'x'),
                (entry.attribute & search_cases::kReadOnly) ? 0444 : 0644);
    }
  }
}

// Every name a search finds, in order, separated by spaces; or "error N" when find first
// fails.
std::string FindAll(const char* pattern, uint16_t mask) {
  host::Reply reply = host::FindFirst(pattern, mask);
  if (reply.failed) return "error " + std::to_string(reply.value);
  std::string names;
  for (int guard = 0; !reply.failed && guard < 100; ++guard) {
    if (!names.empty()) names += ' ';
    names += host::GetDta()->name;
    reply = host::FindNext();
  }
  EXPECT_EQ(reply.value, kNoMoreFiles) << pattern;
  return names;
}

TEST(PosixSearch, DosCases) {
  DriveTree tree;
  Build(tree);
  for (const search_cases::Case& c : search_cases::kCases) {
    const std::string expected =
        c.error != 0 ? "error " + std::to_string(c.error) : std::string(c.found);
    EXPECT_EQ(FindAll(c.pattern, c.mask), expected)
        << "pattern \"" << c.pattern << "\" mask " << c.mask;
  }
}

// The same from a subdirectory: relative patterns start there, absolute ones at the root.
TEST(PosixSearch, FromASubdirectory) {
  DriveTree tree;
  Build(tree);
  tree.Enter("SUB");
  EXPECT_EQ(FindAll("*.DAT", 0), "ONE.DAT TWO.DAT");
  EXPECT_EQ(FindAll("..\\*.TXT", 0), "A.TXT B.TXT RO.TXT");
  EXPECT_EQ(FindAll("\\FOO?", 0), "FOO FOOX");
  EXPECT_EQ(FindAll("..\\..\\..\\README", 0), "README");
}

// Host names: upper-cased when they are DOS names, unseen when they are not, hidden when
// they begin with a dot, links seen only inside the drive, no devices or FIFOs.
TEST(PosixSearch, HostNamesAsDosSeesThem) {
  DriveTree tree;
  tree.Dir("drive/bbs");
  tree.File("outside.txt");
  for (const char* name :
       {"lower.txt", "Mixed.Txt", "long file.txt", "toolongname.txt", "abc.text", "x.y.z",
        ".SECRET.TXT", "SHOWN.TXT", ".shown.txt", ".", "..x", "a+b.txt", "naïve.txt"})
    if (std::strcmp(name, ".") != 0) tree.File(std::string("drive/") + name);
  tree.Link("drive/IN.TXT", "lower.txt");
  tree.Link("drive/INDIR", "bbs");
  tree.Link("drive/OUT.TXT", "../outside.txt");
  tree.Link("drive/OUTDIR", "..");
  tree.Link("drive/DANGLE", "nowhere");
  // The plain name wins and leads out of the drive: its hidden twin is not shown either.
  tree.Link("drive/TWIN.TXT", "../outside.txt");
  tree.File("drive/.TWIN.TXT");
  ASSERT_EQ(mkfifo(tree.Path("drive/PIPE").c_str(), 0644), 0);
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  const std::string socketPath = tree.Path("drive/SOCK");
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  socketPath.copy(address.sun_path, socketPath.size());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  tree.Enter("drive");

  EXPECT_EQ(FindAll("*.*", 0x16), "BBS IN.TXT INDIR LOWER.TXT MIXED.TXT SECRET.TXT SHOWN.TXT");
  EXPECT_EQ(FindAll("*.*", 0x00), "IN.TXT LOWER.TXT MIXED.TXT SHOWN.TXT");
  ASSERT_FALSE(host::FindFirst("SECRET.TXT", 0x02).failed);
  EXPECT_EQ(host::GetDta()->attribute, host::kAttrHidden | host::kAttrArchive);
  ASSERT_FALSE(host::FindFirst("INDIR", 0x10).failed);
  EXPECT_EQ(host::GetDta()->attribute, host::kAttrDirectory);
  // Through a link out of the drive there is no path: refused as such (129), as is a
  // search for a name that only such a link has.
  EXPECT_EQ(FindAll("OUTDIR\\*.*", 0x16), "error 129");
  EXPECT_EQ(FindAll("OUT.TXT", 0x16), "error 129");
  EXPECT_EQ(FindAll("OUT*.*", 0x16), "error 129");
  EXPECT_EQ(FindAll("DANGLE", 0x16), "error 18");
  close(sock);
}

TEST(PosixSearch, DtaFields) {
  DriveTree tree;
  Build(tree);
  // 5 March 2024, 14:37:10 local time.
  struct tm local = {};
  local.tm_year = 124;
  local.tm_mon = 2;
  local.tm_mday = 5;
  local.tm_hour = 14;
  local.tm_min = 37;
  local.tm_sec = 11;
  local.tm_isdst = -1;
  const struct timespec times[2] = {{0, UTIME_OMIT}, {mktime(&local), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, "A.TXT", times, 0), 0);
  // A sparse file past 4 GiB.
  tree.File("SUB/INNER/HUGE.DAT");
  ASSERT_EQ(truncate(tree.Path("SUB/INNER/HUGE.DAT").c_str(), (int64_t{5} << 30)), 0);

  struct {
    const char* pattern;
    uint16_t mask;
    const char* name;
    uint8_t attribute;
    uint32_t size;
  } const cases[] = {
      {"A.TXT", 0, "A.TXT", 0x20, 5},
      {"RO.TXT", 0, "RO.TXT", 0x21, 9},
      {"HIDDEN.TXT", 2, "HIDDEN.TXT", 0x22, 7},
      {"SUB", 0x10, "SUB", 0x10, 0},
      {"SUB\\.", 0x10, ".", 0x10, 0},
      {"SUB\\..", 0x10, "..", 0x10, 0},
      {"SUB\\INNER\\HUGE.DAT", 0, "HUGE.DAT", 0x20, 0xFFFFFFFF},
  };
  for (const auto& c : cases) {
    host::DiskTransferArea* dta = host::GetDta();
    std::memset(dta, 0x55, sizeof *dta);
    ASSERT_FALSE(host::FindFirst(c.pattern, c.mask).failed) << c.pattern;
    EXPECT_STREQ(dta->name, c.name);
    EXPECT_EQ(dta->attribute, c.attribute) << c.pattern;
    EXPECT_EQ(dta->sizeLow | uint32_t{dta->sizeHigh} << 16, c.size) << c.pattern;
  }
  ASSERT_FALSE(host::FindFirst("A.TXT", 0).failed);
  EXPECT_EQ(host::GetDta()->date, (44 << 9) | (3 << 5) | 5);
  EXPECT_EQ(host::GetDta()->time, (14 << 11) | (37 << 5) | 5);
}

// A search is continued from the DTA alone; a new find first starts over; at the end, and
// ever after, find next answers 18.
TEST(PosixSearch, Continuation) {
  DriveTree tree;
  Build(tree);
  ASSERT_FALSE(host::FindFirst("*.TXT", 0).failed);
  EXPECT_STREQ(host::GetDta()->name, "A.TXT");
  ASSERT_FALSE(host::FindFirst("FOO*", 0).failed);
  ASSERT_FALSE(host::FindNext().failed);
  EXPECT_STREQ(host::GetDta()->name, "FOOX");
  EXPECT_EQ(host::FindNext().value, kNoMoreFiles);
  EXPECT_EQ(host::FindNext().value, kNoMoreFiles);
  // DTA contents that belong to no search (never started, or overwritten) end it too.
  std::memset(host::GetDta()->search, 0xAA, sizeof host::GetDta()->search);
  EXPECT_EQ(host::FindNext().value, kNoMoreFiles);
}

}  // namespace
