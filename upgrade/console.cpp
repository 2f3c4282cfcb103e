#include "console.h"

void Write(String text, host::Handle to) {
  if (!text.empty()) host::Write(to, text.length, text.chars);
}

void WriteNumber(uint32_t number, host::Handle to) {
  char digits[10];
  uint16_t start = sizeof digits;
  do {
    digits[--start] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  Write(String(digits + start, static_cast<uint16_t>(sizeof digits - start)), to);
}

void EndLine(host::Handle to) {
  Write("\r\n", to);
}

void WriteLine(String text, host::Handle to) {
  Write(text, to);
  EndLine(to);
}
