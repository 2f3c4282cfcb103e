// The Linux utility on the end-to-end cases that UPGRADE.COM runs in DOSBox and dosemu2:
// the same lines on standard output, the same status, the same file afterwards.
#include <filesystem>

#include <gtest/gtest.h>

#include "board.h"
#include "upgrade_cases.h"

namespace fs = std::filesystem;

namespace {

class LinuxCase : public testing::TestWithParam<UpgradeCase> {};

TEST_P(LinuxCase, Run) {
  const UpgradeCase& c = GetParam();
  const TempTree tree;
  const fs::path header = HeaderIn(tree.root());
  fs::create_directories(header.parent_path());
  if (c.file) WriteFile(header, CaseBoard(c));
  if (c.readOnly)
    fs::permissions(header,
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  // The DOS directory below the drive's root, as a folder below the board's.
  fs::path directory = tree.root();
  for (const char* at = c.directory; *at != 0;) {
    while (*at == '\\') ++at;
    const char* end = at;
    while (*end != 0 && *end != '\\') ++end;
    if (end != at) directory /= std::string(at, end);
    at = end;
  }
  std::vector<std::string> arguments;
  for (const char* at = c.arguments; *at != 0;) {
    while (*at == ' ') ++at;
    const char* end = at;
    while (*end != 0 && *end != ' ') ++end;
    if (end != at) arguments.emplace_back(at, end);
    at = end;
  }
  const RunResult run = RunProgram(UPGRADE_BINARY, arguments, directory);
  EXPECT_EQ(CaseProblems(c, run.out, run.status, fs::exists(header), ReadFile(header)), "")
      << run.err;
}

INSTANTIATE_TEST_SUITE_P(Upgrade, LinuxCase, testing::ValuesIn(kUpgradeCases),
                         [](const testing::TestParamInfo<UpgradeCase>& test) {
                           return test.param.name;
                         });

}  // namespace
