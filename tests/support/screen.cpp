/*
 * Replays a program's output onto a grid of rows that grows as the cursor moves, then trims it to
 * what can be seen.
 */
#include "screen.h"

std::vector<std::string> Screen(const std::string& text, std::size_t columns) {
  std::vector<std::string> rows(1);
  std::size_t row = 0, column = 0;
  for (const char c : text) {
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      if (++row == rows.size()) rows.emplace_back();
    } else {
      // The wrap waits for the next character, so a CR after a full row still returns to the start
      // of that row.
      if (columns != 0 && column == columns) {
        column = 0;
        if (++row == rows.size()) rows.emplace_back();
      }
      std::string& cells = rows[row];
      if (cells.size() <= column) cells.resize(column + 1, ' ');
      cells[column++] = c;
    }
  }
  std::vector<std::string> shown;
  for (std::string& cells : rows) {
    // In a row of spaces the search gives npos, and npos + 1 is 0, so the whole row is erased and
    // then dropped.
    cells.erase(cells.find_last_not_of(' ') + 1);
    if (!cells.empty()) shown.push_back(cells);
  }
  return shown;
}

std::string Joined(const std::vector<std::string>& rows) {
  std::string text;
  for (const std::string& row : rows) text += row + "\r\n";
  return text;
}
