// The console, the clock and the break, as the host gives them.
#include <sharedfile/console.h>

#include "host.h"

namespace sharedfile {

void WriteConsole(FileHandle handle, String text) {
  if (!text.empty()) host::Write(handle, text.length, text.chars);
}

bool IsTerminal(FileHandle handle) {
  return host::IsTerminal(handle);
}

uint16_t ConsoleColumns(FileHandle handle) {
  return host::ConsoleColumns(handle);
}

bool BreakEchoed(bool lineOpen) {
  return host::BreakEchoed(lineOpen);
}

uint16_t TimeOfDay() {
  return host::TimeOfDay();
}

uint16_t ClockTicks() {
  return host::ClockTicks();
}

void HoldBreak() {
  host::HoldBreak();
}

bool StopRequested() {
  return host::StopRequested();
}

}  // namespace sharedfile
