#include "line.h"

using namespace sharedfile;

void Line::Add(char c) {
  if (length < sizeof chars) chars[length++] = c;
}

void Line::Add(String text) {
  const char* c = text.chars;
  for (uint16_t left = text.length; left != 0; --left, ++c) {
    // What goes in for this character: itself, or for a '#' the next number's digits.
    const char* piece = c;
    uint16_t count = 1;
    char digits[10];  // 4294967295 at most, filled from the end
    if (*c == '#' && numbers != nullptr) {
      char* first = digits + sizeof digits;
      uint32_t number = *numbers++;
      do {
        *--first = static_cast<char>('0' + number % 10);
        number /= 10;
      } while (number != 0);
      piece = first;
      count = static_cast<uint16_t>(digits + sizeof digits - first);
    }
    for (; count != 0; --count) Add(*piece++);
  }
}

void Write(String text, FileHandle to) {
  WriteConsole(to, text);
}

void WriteNumber(uint32_t number, FileHandle to) {
  Line line(&number);
  line.Add("#");
  Write(line.text(), to);
}

void EndLine(FileHandle to) {
  Write("\r\n", to);
}

void WriteLine(String text, FileHandle to) {
  Write(text, to);
  EndLine(to);
}
