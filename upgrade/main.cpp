// The utility's entry: no arguments, the one run; --from RECORD, the rest of a stopped run.
// --help and --version (and /? on DOS) touch nothing; anything else is refused, so a
// mistyped command never starts the upgrade.
#include "line.h"
#include "upgrade.h"

using namespace sharedfile;

namespace {

bool Is(const char* argument, const char* word) {
  for (; *argument != 0 && *argument == *word; ++argument) ++word;
  return *argument == *word;
}

// A record number as the stop line gives it: decimal digits, 1 or more. 0 for anything
// else; more than nine digits name no record of a DOS file (at most 31580641).
uint32_t RecordNumber(const char* text) {
  uint32_t record = 0;
  for (; *text != 0; ++text) {
    if (*text < '0' || *text > '9' || record >= 100000000) return 0;
    record = record * 10 + static_cast<uint32_t>(*text - '0');
  }
  return record;
}

// The argument named in the refusal: the first one not taken (--from without its record
// names itself).
const char* Refused(int argc, char** argv) {
  const bool alone = Is(argv[1], "--help") || Is(argv[1], "/?") || Is(argv[1], "--version");
  if (argc == 2 || !(alone || Is(argv[1], "--from"))) return argv[1];
  if (alone) return argv[2];
  return RecordNumber(argv[2]) == 0 ? argv[2] : argv[3];
}

String Characters(const char* text) {
  uint16_t length = 0;
  while (text[length] != 0 && length < 0xFFFF) ++length;
  return String(text, length);
}

void Help() {
  Write(
      "Usage: upgrade [--from RECORD]\r\n"
      "Adds one to word 114 of each record of \\BBS\\GLOBAL\\SYSTEM\\MESSAGES.HDR, once.\r\n"
      "Exit status: 0 done, 1 not opened, 2 bad argument, 3 stopped.\r\n");
}

}  // namespace

int main(int argc, char** argv) {
  HoldBreak();
  if (argc == 2 && (Is(argv[1], "--help") || Is(argv[1], "/?"))) {
    Help();
    return kDone;
  }
  if (argc == 2 && Is(argv[1], "--version")) {
    WriteLine("upgrade " UPGRADE_VERSION);
    return kDone;
  }
  // The whole file, or the rest of a cut-off run; the rest of it from a record after a stop.
  if (argc == 1) return RunUpgrade();
  const uint32_t from = argc == 3 && Is(argv[1], "--from") ? RecordNumber(argv[2]) : 0;
  if (from != 0) return RunUpgrade(from);
  Write("upgrade: refused \"", kStandardError);
  Write(Characters(Refused(argc, argv)), kStandardError);
  WriteLine("\": takes only --from RECORD (try --help); nothing was done.", kStandardError);
  return kUsage;
}
