// What a program of the board needs of its console and its run beside the file routines:
// the standard handles and writing to them, whether one is the operator's screen and how
// wide it is, the BIOS clock, and Ctrl-C and Ctrl-Break held off (on Linux: the signals
// that would end the program, kept as a request to stop).
#ifndef SHAREDFILE_CONSOLE_H
#define SHAREDFILE_CONSOLE_H

#include <stdint.h>

#include <sharedfile/sharedfile.h>
#include <sharedfile/text.h>

namespace sharedfile {

// The handles every DOS program starts with.
constexpr FileHandle kStandardInput = 0;
constexpr FileHandle kStandardOutput = 1;
constexpr FileHandle kStandardError = 2;

// Writes text's characters to handle as they are (DOS's 40h): no lock, no wait, no answer,
// for a program's own lines. An empty text writes nothing (never DOS's write of nothing).
void WriteConsole(FileHandle handle, String text);

// Whether handle is the console (4400h: a character device that is the standard input or
// output device): false for a file, another device or a bad handle.
bool IsTerminal(FileHandle handle);

// The console's width in characters, for a line that must not wrap: on DOS the screen's
// columns, on Linux the width of the terminal on handle now. 0 where it is not known.
uint16_t ConsoleColumns(FileHandle handle);

// Whether Ctrl-C or Ctrl-Break has been pressed since the last call. DOS echoes it on the
// console as ^C and a line end, below a line the program keeps open there (lineOpen: its
// status line), which would stay there frozen: on DOS the rows of both are then cleared
// and the cursor put at the start of the first, where the line is drawn again. Never on
// Linux, where the break ends no line.
bool BreakEchoed(bool lineOpen);

// The time of day in units of 2 seconds from midnight (0 to 43199), by the machine's clock:
// DOS's, or Linux's local time, which a DOS emulator's clock follows.
constexpr uint16_t kTimeOfDayUnits = 43200;
uint16_t TimeOfDay();

// The low word of the BIOS tick count, about 18.2 ticks a second, carried on across
// midnight: now minus start, in 16 bits, is the ticks elapsed.
uint16_t ClockTicks();

// Keeps Ctrl-C and Ctrl-Break from ending the program half-way. On Linux SIGINT, SIGQUIT
// and the loss of the terminal are held off too, a file-size limit fails the write that
// meets it instead, and a request to stop (SIGTERM and every other signal that would end
// the program and may be caught) is kept for StopRequested. Called once, first thing.
void HoldBreak();

// Whether the program has been asked to stop since HoldBreak: a flag, no system call, so a
// program may ask between any two records. Never on DOS, where nothing asks. A retried
// routine gives up its wait once it is asked.
bool StopRequested();

}  // namespace sharedfile

#endif
