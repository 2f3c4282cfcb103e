#include "console.h"

void Write(String text, host::Handle to) {
  if (!text.empty()) host::Write(to, text.length, text.chars);
}

Decimal::Decimal(uint32_t number) {
  do {
    digits[--start] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
}

void WriteNumber(uint32_t number, host::Handle to) {
  Write(Decimal(number).text(), to);
}

void EndLine(host::Handle to) {
  Write("\r\n", to);
}

void WriteLine(String text, host::Handle to) {
  Write(text, to);
  EndLine(to);
}
