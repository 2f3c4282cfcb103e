// CONFORM.COM in DOSBox: the search cases of search_cases.h, which the Linux host is held
// to, on a DOS FAT drive. The drive is a blank 1.44 MB floppy image, so that hidden and
// read-only files, the dot entries and the order of a directory are DOS's own; the program
// makes the tree on it itself, through DOS. Then the transfer routines, on a host folder.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board.h"
#include "dosbox.h"
#include "search_cases.h"

namespace fs = std::filesystem;

namespace {

// An empty FAT12 file system on a 1.44 MB floppy: a boot sector with the BIOS parameter
// block, two FATs holding only their media entries, an empty root directory.
std::vector<uint8_t> BlankFloppy() {
  constexpr size_t kSector = 512;
  constexpr uint16_t kSectors = 2880;
  constexpr uint16_t kFatSectors = 9;
  constexpr uint8_t kMedia = 0xF0;
  std::vector<uint8_t> image(kSector * kSectors);
  auto word = [&](size_t at, uint16_t value) {
    image[at] = static_cast<uint8_t>(value);
    image[at + 1] = static_cast<uint8_t>(value >> 8);
  };
  const uint8_t jump[] = {0xEB, 0x3C, 0x90};
  std::copy(std::begin(jump), std::end(jump), image.begin());
  const std::string oem = "MSDOS5.0";
  std::copy(oem.begin(), oem.end(), image.begin() + 3);
  word(11, kSector);
  image[13] = 1;  // sectors a cluster
  word(14, 1);    // reserved sectors: the boot sector
  image[16] = 2;  // FATs
  word(17, 224);  // root directory entries
  word(19, kSectors);
  image[21] = kMedia;
  word(22, kFatSectors);
  word(24, 18);      // sectors a track
  word(26, 2);       // heads
  image[38] = 0x29;  // the extended fields that follow are there
  const std::string names = "NO NAME    FAT12   ";
  std::copy(names.begin(), names.end(), image.begin() + 43);
  image[510] = 0x55;
  image[511] = 0xAA;
  for (size_t fat = 0; fat < 2; ++fat) {
    const size_t at = kSector * (1 + fat * kFatSectors);
    image[at] = kMedia;
    image[at + 1] = 0xFF;
    image[at + 2] = 0xFF;
  }
  return image;
}

// What a case's search answers on DOS: the names, or find first's error.
std::string Expected(const search_cases::Case& c) {
  return c.error != 0 ? "error " + std::to_string(c.error) : std::string(c.found);
}

// DOSBox's FAT drive gives a name without an extension a dot at the end ("FOO."), where DOS
// gives none; the names are compared without it.
std::string WithoutEndingDots(const std::string& line) {
  std::string out;
  size_t start = 0;
  for (size_t end = 0; end != std::string::npos; start = end + 1) {
    end = line.find(' ', start);
    std::string name = line.substr(start, end == std::string::npos ? end : end - start);
    if (name.size() > 1 && name.back() == '.' && name != "..") name.pop_back();
    out += (start == 0 ? "" : " ") + name;
  }
  return out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  if (start != text.size()) lines.push_back(text.substr(start));
  return lines;
}

class Conform : public testing::Test {
 protected:
  void SetUp() override {
    if (!HaveDosBox())
      GTEST_SKIP() << "dosbox is not installed (Debian package dosbox): CONFORM.COM was "
                      "built but is not run";
    fs::create_directories(driveE());
    fs::copy_file(CONFORM_COM, driveE() / "CONFORM.COM");
  }
  fs::path driveE() const { return tree.root() / "E"; }

  // CONFORM.COM's lines, run on drive C: a blank floppy image, or else a host folder. D:
  // stays unmounted: a case looks for it.
  std::vector<std::string> RunConform(bool floppy) {
    std::string mount;
    if (floppy) {
      const fs::path image = tree.root() / "C.IMG";
      WriteFile(image, BlankFloppy());
      mount = "IMGMOUNT C \"" + image.string() + "\" -t floppy";
    } else {
      fs::create_directories(tree.root() / "C");
      mount = "MOUNT C \"" + (tree.root() / "C").string() + "\"";
    }
    const std::vector<std::string> commands{
        mount,
        "MOUNT E \"" + driveE().string() + "\"",
        "C:",
        "E:\\CONFORM.COM > E:\\CONFORM.TXT",
    };
    const RunResult dosbox = RunDosBox(tree.root(), commands);
    log = dosbox.out + dosbox.err;
    EXPECT_EQ(dosbox.status, 0) << log;
    std::vector<std::string> lines = Lines(ReadText(driveE() / "CONFORM.TXT"));
    if (lines.empty() || lines[0].rfind("tree: ", 0) == 0)
      ADD_FAILURE() << "no tree: " << (lines.empty() ? log : lines[0]);
    return lines;
  }

  TempTree tree;
  std::string log;
};

TEST_F(Conform, SearchCasesOnAFatDrive) {
  const std::vector<std::string> lines = RunConform(true);
  size_t at = 0;
  auto next = [&]() { return at < lines.size() ? WithoutEndingDots(lines[at++]) : "(no line)"; };
  for (const search_cases::Case& c : search_cases::kCases) {
    const std::string where =
        "pattern \"" + std::string(c.pattern) + "\" mask " + std::to_string(c.mask);
    EXPECT_EQ(next(), Expected(c)) << where;
    if ((c.mask == 0x00 || c.mask == 0x10) && c.pattern[0] != 0) {
      const std::string routine = c.mask == 0x00 ? "FindName:" : "FindEntry:";
      const bool finds = c.found[0] != 0 && !c.cut;
      EXPECT_EQ(next(), routine + (finds ? " " + std::string(c.found) : "")) << where;
    }
  }
  EXPECT_EQ(next(), "transfers");
}

// On a host folder: DOSBox's FAT drive does not cut a file at a write of no bytes.
TEST_F(Conform, TransfersOnAFolder) {
  const std::vector<std::string> lines = RunConform(false);
  const auto transfers = std::find(lines.begin(), lines.end(), "transfers");
  ASSERT_NE(transfers, lines.end()) << log;
  const std::vector<std::string> expected{
      "open: made",              // a missing file is made
      "size: 408 3 4",           // bytes, whole records, whole hundreds
      "record 2: 136 same",      // record numbers count from 1
      "string: 4 [EFGH      ]",  // 4 bytes before the end: the rest left as it was
      "append: 3 411",           // at the end
      "cut: 100",                // a write of no bytes sets the length
      "FindInfo: REC.DAT 100 stamp and date as the handle has them",
      "bells:\a\a",  // CloseFile(0)
      "waited",      // WaitTicks(2) came back
  };
  EXPECT_EQ(std::vector<std::string>(transfers + 1, lines.end()), expected) << log;
}

}  // namespace
