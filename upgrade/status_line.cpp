#include "status_line.h"

#include <sharedfile/console.h>
#include <sharedfile/wait.h>

#include "line.h"
#include "progress.h"
#include "reasons.h"

using namespace sharedfile;

namespace {

// Where the console does not tell its width.
constexpr uint16_t kDefaultColumns = 80;

// The clock is looked at once in this many records, so that a record costs no more than
// its own read and write.
constexpr uint16_t kRecordsPerLook = 64;
// A run shorter than about a second shows no progress; a longer one redraws it about four
// times a second (18.2 ticks to the second).
constexpr uint16_t kFirstProgressTicks = 18;
constexpr uint16_t kProgressTicks = 5;

constexpr char kSpace = ' ';
constexpr char kReturn = '\r';

enum class Doing : uint8_t { kNothing, kOpening, kRecord };

ProgressFile* Marked = nullptr;  // the run's, marked live at every pause of a wait
bool OnConsole = false;          // standard error is the console
Doing Current = Doing::kNothing;

uint16_t LastDrawn = 0;  // clock ticks when the line was last drawn, or the run started
uint16_t DrawInterval = kFirstProgressTicks;
uint16_t Width = 0;  // characters on the line now

// Characters the line may hold: one less than the console's width, asked each time (the
// window may have been resized), so that the cursor never passes the last column and the
// line never wraps to a second row that a return to its start would leave behind.
uint16_t Room() {
  const uint16_t columns = ConsoleColumns(kStandardError);
  return static_cast<uint16_t>((columns == 0 ? kDefaultColumns : columns) - 1);
}

// A break that DOS echoed below the line cleared it, the cursor back at its start.
void TakeBreak() {
  if (BreakEchoed(Width != 0)) Width = 0;
}

// Draws line, a return to its start and then the text, over what the line shows, with
// spaces over the rest of that. A line without text clears it, back at its start.
void Show(Line& line) {
  TakeBreak();
  const uint16_t room = Room();
  if (line.length > 1 + room) line.length = static_cast<uint16_t>(1 + room);
  const uint16_t width = static_cast<uint16_t>(line.length - 1);
  const uint16_t shown = Width < room ? Width : room;
  while (line.length < 1 + shown) line.Add(kSpace);
  if (width == 0) line.Add(kReturn);
  Write(line.text(), kStandardError);
  Width = width;
  LastDrawn = ClockTicks();
}

// Why a call waits, as 59h told it at the refusal: another program has the file open in a
// way that excludes ours, or has locked the bytes; or the file may not be written.
void Waiting(uint16_t cause, uint16_t seconds) {
  // A wait marks the run live as it goes, on the console or not.
  Marked->Mark();
  if (!OnConsole || Current == Doing::kNothing) return;
  const bool opening = Current == Doing::kOpening;
  const uint32_t numbers[] = {Shown.record, seconds};
  Line line(opening ? numbers + 1 : numbers);
  line.Add(opening ? String("\rwaiting to open MESSAGES.HDR: ") : "\rwaiting for record #: ");
  const uint32_t error = cause;
  Line reason(&error);
  AddReason(reason, static_cast<uint16_t>(error), opening);
  // The reason without its brackets, then how long so far.
  line.Add(String(reason.chars + 2, static_cast<uint16_t>(reason.length - 3)));
  line.Add(" (# s)");
  Show(line);
  // A wait ends as soon as the holder lets go: the first look at the clock after it shows
  // the progress in place of the wait.
  DrawInterval = 0;
}

}  // namespace

RecordsShown Shown = {0, kRecordsPerLook};

void StartStatusLine(ProgressFile& progress) {
  Marked = &progress;
  OnConsole = IsTerminal(kStandardError);
  SetRetryNotice(Waiting);
  LastDrawn = ClockTicks();
}

void StatusOpening() {
  Current = Doing::kOpening;
}

void StatusRecords() {
  Current = Doing::kRecord;
}

void LookAtTheClock(uint32_t records) {
  Shown.looksLeft = kRecordsPerLook;
  // 16-bit on purpose: the difference is right across the tick word's wrap-around.
  if (!OnConsole || static_cast<uint16_t>(ClockTicks() - LastDrawn) < DrawInterval) return;
  const uint32_t numbers[] = {Shown.record, records};
  Line line(numbers);
  line.Add("\rrecord # of #");
  Show(line);
  DrawInterval = kProgressTicks;
}

void ClearStatusLine() {
  Current = Doing::kNothing;
  if (Width == 0) return;
  Line line;
  line.Add(kReturn);
  Show(line);
}
