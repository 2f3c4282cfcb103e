// The driver's console: plain text on standard output, each line ended by CR LF.
#ifndef UPGRADE_CONSOLE_H
#define UPGRADE_CONSOLE_H

#include <stdint.h>

#include "host.h"
#include "text.h"

// A number's decimal digits, held in the object.
struct Decimal {
  explicit Decimal(uint32_t number);
  String text() const {
    return String(digits + start, static_cast<uint16_t>(sizeof digits - start));
  }

  char digits[10];  // 4294967295 at most
  uint16_t start = sizeof digits;
};

// Writes text without ending the line.
void Write(String text, host::Handle to = host::kStandardOutput);
// Writes a number in decimal.
void WriteNumber(uint32_t number, host::Handle to = host::kStandardOutput);
// Ends the line: CR LF.
void EndLine(host::Handle to = host::kStandardOutput);
// Writes text as a whole line.
void WriteLine(String text, host::Handle to = host::kStandardOutput);

#endif
