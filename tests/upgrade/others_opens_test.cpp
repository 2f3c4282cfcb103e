// The real utility while another program of the board has the header open, one row for
// every access and sharing mode that program may open it with. Beside compatibility-mode and
// deny-none opens the run goes through while the other program keeps its open; an open that
// denies writing, reading or all keeps it waiting until that program lets go.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <sharedfile/sharedfile.h>

#include "board.h"
#include "header_format.h"
#include "holder.h"
#include "host.h"

using namespace sharedfile;

namespace fs = std::filesystem;

namespace {

constexpr size_t kRecords = 20;
const char kHeader[] = "C:\\BBS\\GLOBAL\\SYSTEM\\MESSAGES.HDR";

struct Mode {
  uint8_t mode;   // the other program's open
  bool coexists;  // the run goes through while it is held
};

std::string Name(uint8_t mode) {
  static const char* const kAccess[] = {"Read", "Write", "ReadWrite"};
  static const char* const kSharing[] = {"Compatibility", "DenyAll", "DenyWrite", "DenyRead",
                                         "DenyNone"};
  return std::string(kAccess[mode & 0x07]) + kSharing[(mode >> 4) & 0x07];
}

void PrintTo(const Mode& m, std::ostream* os) {
  *os << Name(m.mode);
}

class UpgradeBesideAnOpen : public testing::TestWithParam<Mode> {};

TEST_P(UpgradeBesideAnOpen, GoesThroughOrWaitsAsDosSharingSays) {
  const Mode& m = GetParam();
  TempTree tree;
  const fs::path header = HeaderIn(tree.root());
  const fs::path letGo = tree.root() / "LETGO";
  const std::vector<uint8_t> before = Records(kRecords * kRecordSize);
  WriteFile(header, before);

  // Held until released where the run must get through beside it, else for 1.5 s, with a
  // note just before it lets go.
  const fs::path board = tree.root();
  Holder other([&] { return chdir(board.c_str()) == 0 && !host::Open(kHeader, m.mode).failed; },
               m.coexists ? Holder::kUntilReleased : std::chrono::milliseconds(1500),
               [&] { WriteFile(letGo, {}); });
  ASSERT_TRUE(other.holding());

  const RunResult run = RunProgram(UPGRADE_BINARY, {}, tree.root());
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("done.\r\n"), std::string::npos) << run.out;
  // Beside a sharer the run needs no wait for it; a mode that excludes the run's is waited
  // out to its end.
  EXPECT_EQ(fs::exists(letGo), !m.coexists);
  EXPECT_EQ(other.Release(), 0);

  EXPECT_EQ(ReadFile(header), Adjusted(before));
}

// Every access (read, write, read/write) with every sharing mode of DOS's table.
const Mode kModes[] = {
    {kReadAccess | kShareCompatibility, true},      {kWriteAccess | kShareCompatibility, true},
    {kReadWriteAccess | kShareCompatibility, true}, {kReadAccess | kShareDenyAll, false},
    {kWriteAccess | kShareDenyAll, false},          {kReadWriteAccess | kShareDenyAll, false},
    {kReadAccess | kShareDenyWrite, false},         {kWriteAccess | kShareDenyWrite, false},
    {kReadWriteAccess | kShareDenyWrite, false},    {kReadAccess | kShareDenyRead, false},
    {kWriteAccess | kShareDenyRead, false},         {kReadWriteAccess | kShareDenyRead, false},
    {kReadAccess | kShareDenyNone, true},           {kWriteAccess | kShareDenyNone, true},
    {kReadWriteAccess | kShareDenyNone, true},
};

INSTANTIATE_TEST_SUITE_P(Modes, UpgradeBesideAnOpen, testing::ValuesIn(kModes),
                         [](const testing::TestParamInfo<Mode>& test) {
                           return Name(test.param.mode);
                         });

}  // namespace
