/*
 * Answers the library's DOS calls from memory, so a fuzzed routine runs without touching a disk.
 * Expect must come first: it stores the script and zeroes the count. After that, calls that take a
 * name pass it to CheckArea, which compares it with the script's string and counts it, and a check
 * that fails aborts the process. Searches fill the one shared Dta through Match, and the remaining
 * calls give fixed answers.
 */
#include "checking_host.h"

#include <stdlib.h>

#include <cstdio>
#include <cstring>

#include "host.h"

using namespace sharedfile;

namespace checking {

namespace {

// Expect copies the struct but not the string behind given, so that string must outlive the calls
// checked against it.
Script Current;
int Seen = 0;
host::DiskTransferArea Dta;

// Whether DOS keeps every part of the name whole: at most 8 characters before a part's first
// dot and 3 after it, a drive's colon aside.
bool Whole(const char* name, size_t length) {
  size_t i = length >= 2 && name[1] == ':' ? 2 : 0;
  while (i < length) {
    size_t base = 0, extension = 0;
    bool dotted = false;
    for (; i < length && name[i] != '\\' && name[i] != '/'; ++i) {
      // Only the first dot splits a part; later ones count towards the extension. "A.B.C" has base
      // 1 and extension 3 and passes, "A.BC.D" has extension 4 and does not.
      if (!dotted && name[i] == '.') {
        dotted = true;
      } else {
        ++(dotted ? extension : base);
      }
    }
    if (base > 8 || (base > 0 && extension > 3)) return false;
    // Steps over the separator. After the last part i becomes length + 1, which still ends the
    // outer loop.
    ++i;
  }
  return true;
}

// A name area is 65 bytes: the whole string, at most 64 characters, then zeros to the end.
void CheckArea(const char* area) {
  Require(Current.length <= 64 && std::memchr(Current.given, 0, Current.length) == nullptr &&
              Whole(Current.given, Current.length),
          "a name DOS would cut reached DOS");
  const size_t copied = Current.length;
  Require(std::memcmp(area, Current.given, copied) == 0, "the name area does not hold the name");
  // With 64 characters this still checks one byte, the closing zero at index 64; with an empty
  // name it checks all 65.
  for (size_t i = copied; i < 65; ++i) Require(area[i] == 0, "the name area is not zero-filled");
  ++Seen;
}

host::Reply Match() {
  std::memset(&Dta, 0, sizeof Dta);
  std::memcpy(Dta.name, Current.matchName, sizeof Dta.name);
  // The two halves differ and join to 0x56781234, the size the fuzz target expects, so swapped
  // halves would show.
  Dta.sizeLow = 0x1234;
  Dta.sizeHigh = 0x5678;
  Dta.date = 0x4321;
  return {};
}

}  // namespace

void Expect(const Script& script) {
  // The name may fill all 13 bytes without DOS's zero: the field still takes 12 at most.
  Current = script;
  Seen = 0;
}

int NamesSeen() {
  return Seen;
}

void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "%s\n", what);
  abort();
}

}  // namespace checking

namespace sharedfile::host {

using checking::Current;

void DisplayChar(char) {}
uint8_t CurrentDrive() {
  return 2;
}
uint8_t SetDate(uint16_t, uint8_t, uint8_t) {
  return 0xFF;
}
DiskTransferArea* GetDta() {
  return &checking::Dta;
}
Reply Create(const char* name, uint16_t) {
  checking::CheckArea(name);
  // Success with handle 5, the value the fuzz target expects back from OpenFile.
  return {false, 5};
}
Reply CreateNew(const char* name, uint16_t) {
  checking::CheckArea(name);
  return {false, 5};
}
String OwnCodeWords(uint16_t) {
  return String();
}
Reply ExtendedCreate(const char* name, uint16_t, uint8_t) {
  checking::CheckArea(name);
  return {false, 5};
}
Reply Delete(const char* name) {
  checking::CheckArea(name);
  return {};
}
Reply Open(const char* name, uint8_t) {
  checking::CheckArea(name);
  // The name is checked before this failure, so an open that goes on to create counts two names.
  if (Current.openFindsNothing) return {true, kFileNotFound, kFileNotFound};
  return {false, 5};
}
Reply CreateOwn(const char* name) {
  return CreateNew(name, 0);
}
Reply OpenOwn(const char* name, uint8_t mode, uint32_t&) {
  return Open(name, mode);
}
Reply Commit(Handle) {
  return {};
}
Reply Close(Handle) {
  return {};
}
Reply Read(Handle, uint16_t, void*) {
  return {};
}
Reply Write(Handle, uint16_t count, const void*) {
  return {false, count};
}
Reply Seek(Handle, uint8_t, int32_t) {
  return {};
}
Reply SetSharingRetry(uint16_t, uint16_t) {
  return {};
}
bool IsTerminal(Handle) {
  return false;
}
Reply FindFirst(const char* pattern, uint16_t) {
  checking::CheckArea(pattern);
  return checking::Match();
}
Reply FindNext() {
  // Takes no name and leaves the count alone, so a continued search shows none seen.
  return checking::Match();
}
Reply GetFileTime(Handle, uint16_t&, uint16_t&) {
  return {};
}
Reply SetFileTime(Handle, uint16_t, uint16_t) {
  return {};
}
Reply LockRegion(Handle, uint32_t, uint32_t) {
  return {};
}
Reply UnlockRegion(Handle, uint32_t, uint32_t) {
  return {};
}
uint16_t ClockTicks() {
  static uint16_t ticks = 0;
  // Moves on at each call, so a loop waiting for the tick to change ends.
  return ++ticks;
}
uint16_t ExtendedError() {
  return 0;
}
bool TellsHolds() {
  return true;
}
void DesqviewCall() {}
void ReleaseVmTimeSlice() {}
void SleepTicks(uint16_t) {}
bool SleepBriefly(uint16_t, uint16_t) {
  return false;
}
bool WaitsBriefly(Handle) {
  return true;
}
void HoldBreak() {}

bool StopRequested() {
  return false;
}
uint16_t ConsoleColumns(Handle) {
  return 0;
}
bool BreakEchoed(bool) {
  return false;
}
uint16_t TimeOfDay() {
  return 0;
}
void Identify(Handle, FileIdentity& identity) {
  identity = {};
}
bool StillNamed(Handle, const char* name) {
  checking::CheckArea(name);
  return true;
}
bool HoldsFile(Handle, const char* name) {
  checking::CheckArea(name);
  return false;
}
uint16_t LinkCount(Handle) {
  return 1;
}

}  // namespace sharedfile::host
