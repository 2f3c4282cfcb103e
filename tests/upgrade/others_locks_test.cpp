// The real utility while another program of the board holds a lock on a record's word: the
// run waits for it to let go, and then adjusts that record too.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

#include "board.h"
#include "holder.h"
#include "outputs.h"
#include "program.h"

namespace fs = std::filesystem;

namespace {

// Another program of the board holds a classic lock on the second record's word for a
// while; the run waits for it, ignoring Ctrl-C meanwhile, and then adjusts that record too.
TEST(UpgradeRun, WaitsForAnotherProgramsLockAndIsNotStoppedByCtrlC) {
  const TempTree tree;
  const fs::path header = HeaderIn(tree.root());
  const std::vector<uint8_t> bytes = Records(408);
  WriteFile(header, bytes);
  // A note left just before it lets go.
  const fs::path letGo = tree.root() / "LETGO";
  WordLockHolder holder(header, 250, F_SETLK, std::chrono::milliseconds(1500),
                        [&] { WriteFile(letGo, {}); });
  ASSERT_TRUE(holder.holding());

  StartOptions options;
  options.cwd = tree.root();
  options.out = Stream::Pipe();
  Started run = StartProgram(UPGRADE_BINARY, {}, options);
  // The warnings come after the run has set Ctrl-C aside and before it waits on the lock.
  std::string output;
  char buffer[256];
  for (ssize_t n;
       output.size() < std::strlen(kWarnings) && (n = read(run.out(), buffer, sizeof buffer)) > 0;)
    output.append(buffer, static_cast<size_t>(n));
  kill(run.pid(), SIGINT);
  kill(run.pid(), SIGQUIT);
  kill(run.pid(), SIGHUP);
  output += ReadAll(run.out());
  const int status = run.Wait();
  EXPECT_TRUE(fs::exists(letGo)) << "finished only after the release";
  EXPECT_EQ(holder.Release(), 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(output, std::string(kWarnings) + kDoneLine);
  EXPECT_EQ(ReadFile(header), Adjusted(bytes));
}

}  // namespace
