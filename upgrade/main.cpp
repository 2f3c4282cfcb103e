// The utility's entry: no arguments, the one run. --help and --version (and /? on DOS)
// touch nothing; anything else is refused, so a mistyped command never starts the upgrade.
#include "console.h"
#include "host.h"
#include "upgrade.h"

namespace {

bool Is(const char* argument, const char* word) {
  uint16_t i = 0;
  for (; argument[i] != 0 && word[i] != 0; ++i)
    if (argument[i] != word[i]) return false;
  return argument[i] == word[i];
}

void Help() {
  Write(
      "Usage: upgrade\r\n"
      "Upgrades the board's message header file, \\BBS\\GLOBAL\\SYSTEM\\MESSAGES.HDR on\r\n"
      "the current drive, in place: adds one to the word at byte 114 of every 136-byte\r\n"
      "record, while other programs of the board may have the file open.\r\n"
      "Run it once only, from the drive that holds the board; a second run adds one again.\r\n"
      "It takes no arguments. Exit status: 0 done or file not found, 1 file not opened\r\n"
      "(nothing changed), 2 bad arguments, 3 stopped part-way (the line says how far).\r\n");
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
