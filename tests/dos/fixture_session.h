// UPGRADE.COM run under FIXTURE.COM in DOSBox: many runs, each with its own script and its
// own board on drive C, in one DOSBox session (a start costs about a second).
#ifndef TESTS_FIXTURE_SESSION_H
#define TESTS_FIXTURE_SESSION_H

#include <stdint.h>

#include <string>
#include <vector>

#include "fixture/trace.h"

struct FixtureCase {
  std::string script;          // FIXTURE.COM's, lines ended by LF
  std::vector<uint8_t> board;  // MESSAGES.HDR before the run
  bool finish = false;         // a plain run after it, on the same board (file sharing only)
};

struct FixtureRun {
  bool ran = false;                 // the fixture ran the program to its end and wrote the trace
  std::string out;                  // standard output: the program's lines, or the fixture's reason
  int errorlevel = -1;              // the program's
  std::vector<trace::Entry> trace;  // without the closing entry
  uint16_t lost = 0;                // entries that did not fit the fixture's memory
  std::vector<uint8_t> after;       // MESSAGES.HDR after the run
  std::string screen;               // the screen's rows after it, where the script asked
  // The plain run after it, where the case asked for one.
  struct Finish {
    bool ran = false;
    std::string out;
    int errorlevel = -1;
    std::vector<uint8_t> after;
  } finish;
};

// Runs every case in one DOSBox; log gets DOSBox's own output.
std::vector<FixtureRun> RunUnderFixture(const std::vector<FixtureCase>& cases, std::string& log);

// A trace as FIXTURE.COM wrote it, its closing entry included.
std::vector<trace::Entry> ReadTrace(const std::vector<uint8_t>& bytes);

// The trace as lines, for a failure message.
std::string Describe(const std::vector<trace::Entry>& trace);

#endif
