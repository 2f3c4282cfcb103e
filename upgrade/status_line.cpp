#include "status_line.h"

#include "console.h"
#include "host.h"
#include "wait.h"

namespace {

// Short enough for an 80-column screen without wrapping to a second row.
constexpr uint16_t kWidth = 79;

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

bool OnConsole = false;  // standard error is the console
Doing Current = Doing::kNothing;
uint32_t Record = 0;
uint32_t Records = 0;

uint16_t LooksLeft = kRecordsPerLook;
uint16_t LastDrawn = 0;  // clock ticks when the line was last drawn, or the run started
uint16_t DrawInterval = kFirstProgressTicks;
uint16_t Width = 0;  // characters on the line now

// The line being drawn: a return to its start, the text, and spaces over the rest of what
// was there (and, to clear it, a return again).
struct Line {
  char chars[1 + kWidth + 1];
  uint16_t length = 0;

  void Add(char c) {
    if (length < sizeof chars) chars[length++] = c;
  }
  void Add(String text) {
    for (uint16_t i = 0; i < text.length; ++i) Add(text.chars[i]);
  }
  void AddNumber(uint32_t number) { Add(Decimal(number).text()); }
};

void Show(Line& line) {
  if (line.length > 1 + kWidth) line.length = 1 + kWidth;
  const uint16_t width = static_cast<uint16_t>(line.length - 1);
  while (line.length < 1 + Width) line.Add(kSpace);
  Write(String(line.chars, line.length), host::kStandardError);
  Width = width;
  LastDrawn = host::ClockTicks();
}

// Why a call waits: DOS refuses an open while another program has the file open in a way
// that excludes ours, and a transfer or lock while another program has locked the bytes.
String Reason(uint16_t error) {
  if (error == host::kLockViolation) return "locked by another program";
  if (error == host::kAccessDenied)
    return Current == Doing::kOpening ? "in use by another program" : "locked by another program";
  return "refused";
}

void Waiting(uint16_t error, uint16_t pauses) {
  Line line;
  line.Add(kReturn);
  if (Current == Doing::kOpening) {
    line.Add("waiting to open MESSAGES.HDR: ");
  } else if (Current == Doing::kRecord) {
    line.Add("waiting for record ");
    line.AddNumber(Record);
    line.Add(": ");
  } else {
    return;
  }
  line.Add(Reason(error));
  line.Add(" (");
  line.AddNumber(pauses);  // a pause is about a second
  line.Add(" s)");
  Show(line);
}

void Progress() {
  Line line;
  line.Add(kReturn);
  line.Add("record ");
  line.AddNumber(Record);
  line.Add(" of ");
  line.AddNumber(Records);
  Show(line);
  DrawInterval = kProgressTicks;
}

}  // namespace

void StartStatusLine() {
  OnConsole = host::IsTerminal(host::kStandardError);
  if (!OnConsole) return;
  LastDrawn = host::ClockTicks();
  SetRetryNotice(Waiting);
}

void StatusOpening() {
  Current = Doing::kOpening;
}

void StatusRecord(uint32_t record, uint32_t records) {
  Current = Doing::kRecord;
  Record = record;
  Records = records;
  if (!OnConsole || --LooksLeft != 0) return;
  LooksLeft = kRecordsPerLook;
  // 16-bit on purpose: the difference is right across the tick word's wrap-around.
  if (static_cast<uint16_t>(host::ClockTicks() - LastDrawn) >= DrawInterval) Progress();
}

void ClearStatusLine() {
  Current = Doing::kNothing;
  if (Width == 0) return;
  Line line;
  line.Add(kReturn);
  for (uint16_t i = 0; i < Width; ++i) line.Add(kSpace);
  line.Add(kReturn);
  Write(String(line.chars, line.length), host::kStandardError);
  Width = 0;
}
