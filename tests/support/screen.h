// What a console shows after a program's output to it: for the status line's tests on Linux
// and DOS.
#ifndef TESTS_SCREEN_H
#define TESTS_SCREEN_H

#include <cstddef>
#include <string>
#include <vector>

// What a terminal columns wide would show (0: a width no line reaches): CR goes back to the
// row's start, LF down a row, every other character overwrites the cell under the cursor.
// A character after one in the last column first wraps to the next row, as terminals do.
// Rows come back without trailing spaces, and blank rows are dropped.
std::vector<std::string> Screen(const std::string& text, std::size_t columns = 0);

// rows as a program writes them, each line ended by CR LF: a screen to compare with the
// lines it should show.
std::string Joined(const std::vector<std::string>& rows);

#endif
