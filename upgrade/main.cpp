// The utility's entry: no arguments, the one run. --help and --version (and /? on DOS)
// touch nothing; anything else is refused, so a mistyped command never starts the upgrade.
#include "console.h"
#include "host.h"
#include "upgrade.h"

namespace {

bool Is(const char* argument, const char* word) {
  for (; *argument != 0 && *argument == *word; ++argument) ++word;
  return *argument == *word;
}

void Help() {
  Write(
      "Usage: upgrade\r\n"
      "Adds one to the word at byte 114 of every 136-byte record of the board's\r\n"
      "\\BBS\\GLOBAL\\SYSTEM\\MESSAGES.HDR on the current drive, in place, while other\r\n"
      "programs may have it open. Run it once only: a second run adds one again.\r\n"
      "Exit status: 0 done or no file, 1 not opened, 2 bad argument, 3 stopped midway.\r\n");
}

}  // namespace

int main(int argc, char** argv) {
  host::HoldBreak();
  if (argc <= 1) return RunUpgrade();
  if (argc == 2 && (Is(argv[1], "--help") || Is(argv[1], "/?"))) {
    Help();
    return kDone;
  }
  if (argc == 2 && Is(argv[1], "--version")) {
    WriteLine("upgrade " UPGRADE_VERSION);
    return kDone;
  }
  WriteLine("upgrade: takes no arguments (try --help); nothing was done.", host::kStandardError);
  return kUsage;
}
