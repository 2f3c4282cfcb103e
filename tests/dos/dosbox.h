// DOSBox, headless and silent, for running the DOS programs on temporary drives.
#ifndef TESTS_DOSBOX_H
#define TESTS_DOSBOX_H

#include <filesystem>
#include <string>
#include <vector>

#include "board.h"

// Whether DOSBox is there to run the DOS programs (Debian package dosbox).
bool HaveDosBox();

// Runs the DOS shell's commands in order in a fresh DOSBox, which then ends. Its settings
// and its home are kept in dir. DOSBox's exit status and its own output, for messages.
RunResult RunDosBox(const std::filesystem::path& dir, const std::vector<std::string>& commands);

// The whole of a file, as text.
std::string ReadText(const std::filesystem::path& path);

#endif
