// DOS file sharing on the Linux host: the second-open table of DOS with file sharing
// loaded, between two handles of one process and between two processes.
#include <fcntl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drive_tree.h"
#include "holder.h"
#include "host.h"
#include "posix/calls.h"

using namespace sharedfile;

namespace {

// Access codes and sharing modes of the open call (3Dh).
constexpr uint8_t kR = 0, kW = 1, kRW = 2;
constexpr uint8_t kCompat = 0x00, kDenyAll = 0x10, kDenyWrite = 0x20, kDenyRead = 0x30,
                  kDenyNone = 0x40;

constexpr uint8_t kSharings[] = {kCompat, kDenyAll, kDenyWrite, kDenyRead, kDenyNone};
constexpr uint8_t kAccesses[] = {kR, kW, kRW};

// The table, the file already open in the row's mode and then opened in the column's. Y
// succeeds; N and C fail with 5 (C is where DOS first asks its critical-error handler); 1
// and 2 succeed only for a file with the read-only attribute.
struct Row {
  uint8_t existing;
  const char* answers;  // 15 cells: Compat R W RW, DenyAll R W RW, DenyWr ..., DenyRd, DenyNone
};
constexpr Row kTable[] = {
    {kCompat | kR, "YYY NNN 1NN NNN 1NN"},      //
    {kCompat | kW, "YYY NNN NNN NNN NNN"},      //
    {kCompat | kRW, "YYY NNN NNN NNN NNN"},     //
    {kDenyAll | kR, "CCC NNN NNN NNN NNN"},     //
    {kDenyAll | kW, "CCC NNN NNN NNN NNN"},     //
    {kDenyAll | kRW, "CCC NNN NNN NNN NNN"},    //
    {kDenyWrite | kR, "2CC NNN YNN NNN YNN"},   //
    {kDenyWrite | kW, "CCC NNN NNN YNN YNN"},   //
    {kDenyWrite | kRW, "CCC NNN NNN NNN YNN"},  //
    {kDenyRead | kR, "CCC NNN NYN NNN NYN"},    //
    {kDenyRead | kW, "CCC NNN NNN NYN NYN"},    //
    {kDenyRead | kRW, "CCC NNN NNN NNN NYN"},   //
    {kDenyNone | kR, "2CC NNN YYY NNN YYY"},    //
    {kDenyNone | kW, "CCC NNN NNN YYY YYY"},    //
    {kDenyNone | kRW, "CCC NNN NNN NNN YYY"},   //
};

struct Cell {
  uint8_t existing;
  uint8_t opening;
  bool allowed;
};

// Every cell for a file with or without the read-only attribute. A read-only file cannot
// be opened for writing at all, so only its reading rows and columns are cells.
std::vector<Cell> Cells(bool readOnlyFile) {
  std::vector<Cell> cells;
  for (const Row& row : kTable) {
    if (readOnlyFile && (row.existing & 0x07) != kR) continue;
    const std::string answers = row.answers;
    size_t k = 0;
    for (uint8_t sharing : kSharings) {
      for (uint8_t access : kAccesses) {
        while (answers[k] == ' ') ++k;
        const char answer = answers[k++];
        if (readOnlyFile && access != kR) continue;
        const bool allowed = answer == 'Y' || ((answer == '1' || answer == '2') && readOnlyFile);
        cells.push_back({row.existing, static_cast<uint8_t>(sharing | access), allowed});
      }
    }
  }
  return cells;
}

std::string Describe(const Cell& cell) {
  static const char* const kSharingNames[] = {"compat", "deny-all", "deny-write", "deny-read",
                                              "deny-none"};
  static const char* const kAccessNames[] = {"R", "W", "RW"};
  auto mode = [](uint8_t m) {
    return std::string(kSharingNames[m >> 4]) + " " + kAccessNames[m & 0x07];
  };
  return "open as " + mode(cell.opening) + " while open as " + mode(cell.existing);
}

// What the second open answers: 0 when it succeeded (the handle then closed again).
uint32_t SecondOpen(uint8_t mode) {
  const host::Reply reply = host::Open("SHARED.DAT", mode);
  if (reply.failed) return reply.value;
  host::Close(static_cast<host::Handle>(reply.value));
  return 0;
}

class PosixSharing : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { tree_.File("SHARED.DAT", "data", readOnlyFile() ? 0444 : 0644); }
  bool readOnlyFile() const { return GetParam(); }

  DriveTree tree_;
};

TEST_P(PosixSharing, BetweenHandlesOfOneProcess) {
  for (const Cell& cell : Cells(readOnlyFile())) {
    const host::Reply first = host::Open("SHARED.DAT", cell.existing);
    ASSERT_FALSE(first.failed) << Describe(cell);
    EXPECT_EQ(SecondOpen(cell.opening), cell.allowed ? 0u : kAccessDenied) << Describe(cell);
    host::Close(static_cast<host::Handle>(first.value));
  }
}

TEST_P(PosixSharing, BetweenProcesses) {
  const std::vector<Cell> cells = Cells(readOnlyFile());
  for (size_t row = 0; row < cells.size();) {
    const uint8_t existing = cells[row].existing;
    Holder holder([&] { return !host::Open("SHARED.DAT", existing).failed; });
    ASSERT_TRUE(holder.holding());
    for (; row < cells.size() && cells[row].existing == existing; ++row)
      EXPECT_EQ(SecondOpen(cells[row].opening), cells[row].allowed ? 0u : kAccessDenied)
          << Describe(cells[row]) << " in another process";
    EXPECT_EQ(holder.Release(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(File, PosixSharing, ::testing::Values(false, true),
                         [](const auto& test) { return test.param ? "ReadOnly" : "Writable"; });

// A closed handle shares nothing any more; create (3Ch) is a read/write compatibility open
// and meets the same rules, without cutting the file it may not have.
TEST(PosixSharingRules, CloseEndsTheOpenAndCreateIsChecked) {
  DriveTree tree;
  tree.File("SHARED.DAT", "keep");
  const host::Reply denyAll = host::Open("SHARED.DAT", kDenyAll | kR);
  ASSERT_FALSE(denyAll.failed);
  EXPECT_EQ(SecondOpen(kDenyNone | kR), kAccessDenied);
  const host::Reply create = host::Create("SHARED.DAT", 0);
  EXPECT_TRUE(create.failed);
  EXPECT_EQ(create.value, kAccessDenied);
  EXPECT_EQ(tree.Contents("SHARED.DAT"), "keep");

  host::Close(static_cast<host::Handle>(denyAll.value));
  EXPECT_EQ(SecondOpen(kDenyNone | kR), 0u);
  const host::Reply created = host::Create("SHARED.DAT", 0);
  ASSERT_FALSE(created.failed);
  EXPECT_EQ(tree.Contents("SHARED.DAT"), "");
  // The created handle is a compatibility open: a deny-none open now meets it.
  EXPECT_EQ(SecondOpen(kDenyNone | kR), kAccessDenied);
  EXPECT_EQ(SecondOpen(kCompat | kRW), 0u);
  host::Close(static_cast<host::Handle>(created.value));
}

// The extended create makes the file open in the mode asked for: it shares with the file's
// next opens as an open in that mode, by the same table; a file that is there stays as it is.
TEST(PosixSharingRules, AFileMadeInAModeSharesAsAnOpenInIt) {
  for (const Row& row : kTable) {
    DriveTree tree;
    const host::Reply made = host::ExtendedCreate("SHARED.DAT", 0, row.existing);
    ASSERT_FALSE(made.failed) << static_cast<int>(row.existing);
    for (const Cell& cell : Cells(false)) {
      if (cell.existing != row.existing) continue;
      EXPECT_EQ(SecondOpen(cell.opening) == 0, cell.allowed) << "made, " << Describe(cell);
    }
    host::Close(static_cast<host::Handle>(made.value));
    tree.File("SHARED.DAT", "kept");
    const host::Reply again = host::ExtendedCreate("SHARED.DAT", 0, row.existing);
    EXPECT_TRUE(again.failed);
    EXPECT_EQ(again.value, kFileExists);
    EXPECT_EQ(tree.Contents("SHARED.DAT"), "kept");
  }
}

// The first poster on a fresh board makes the file deny-none: another program's deny-none
// open gets in at once, beside it. Made in compatibility mode it would have kept it out.
TEST(PosixSharingRules, AFileOpenFileMakesIsSharedAtOnceByAnotherProgram) {
  DriveTree tree;
  const FileHandle poster = OpenFile("SHARED.DAT", kDenyNone | kRW);
  ASSERT_GT(poster, 0);
  Holder other([] { return !host::Open("SHARED.DAT", kDenyNone | kRW).failed; });
  EXPECT_TRUE(other.holding());
  EXPECT_EQ(other.Release(), 0);
  CloseFile(poster);
}

// Another program's classic lock over the whole file covers the sharing marks: while it is
// held the file is in use, as a locked file is on DOS, and opens answer 5.
TEST(PosixSharingRules, AWholeFileLockOfAnotherProgramKeepsTheFileInUse) {
  DriveTree tree;
  tree.File("SHARED.DAT", "data");
  const std::string path = tree.Path("SHARED.DAT");
  RangeLockHolder holder(path, 0, 0, F_RDLCK);  // the whole file
  ASSERT_TRUE(holder.holding());
  EXPECT_EQ(SecondOpen(kCompat | kR), kAccessDenied);
  EXPECT_EQ(SecondOpen(kDenyNone | kR), kAccessDenied);
  EXPECT_EQ(holder.Release(), 0);
  EXPECT_EQ(SecondOpen(kCompat | kRW), 0u);
}

}  // namespace
