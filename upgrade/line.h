// The driver's lines: each put together in full, then written as plain text on standard
// output (or where it is sent), ended by CR LF.
#ifndef UPGRADE_LINE_H
#define UPGRADE_LINE_H

#include <stdint.h>

#include <sharedfile/console.h>
#include <sharedfile/text.h>

// A line put together in full before it is written in one piece: the run's messages and
// the operator's status line alike. Characters past its end are dropped.
struct Line {
  // Where numbers are given, each '#' in the text added stands for the next of them.
  explicit Line(const uint32_t* given = nullptr) : numbers(given) {}

  void Add(char c);
  void Add(sharedfile::String text);
  sharedfile::String text() const { return sharedfile::String(chars, length); }

  // Before the characters, so that 16-bit code reaches them with short offsets.
  const uint32_t* numbers;  // for the next '#', written in decimal
  uint16_t length = 0;
  // Long enough for every line with the numbers a header below 2 GiB gives, eight digits at
  // most (15,790,320 records): the longest, the done. line that names the records another
  // program changed, is then 239 characters. A line with ten-digit numbers may pass 256 and
  // is cut.
  char chars[256];
};

// Writes text without ending the line.
void Write(sharedfile::String text, sharedfile::FileHandle to = sharedfile::kStandardOutput);
// Writes a number in decimal.
void WriteNumber(uint32_t number, sharedfile::FileHandle to = sharedfile::kStandardOutput);
// Ends the line: CR LF.
void EndLine(sharedfile::FileHandle to = sharedfile::kStandardOutput);
// Writes text as a whole line.
void WriteLine(sharedfile::String text, sharedfile::FileHandle to = sharedfile::kStandardOutput);

#endif
