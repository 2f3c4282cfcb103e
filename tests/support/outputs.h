// A run's outputs read as they come: pipes and the terminal a run writes to, each to its end.
#ifndef TESTS_SUPPORT_OUTPUTS_H
#define TESTS_SUPPORT_OUTPUTS_H

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// A descriptor read into text.
struct Source {
  int fd;
  std::string* text;
};

// Reads every source until each is at its end (or answers EIO, as a terminal does once its
// last holder has closed it), closing it then, or until giveUp. between is called after each
// round, for what a test does while the run goes on. The sources still open stay in open; a
// source without a descriptor (-1, an output the run does not have) is at its end at once.
void ReadToTheEnd(std::vector<Source>& open, std::chrono::steady_clock::time_point giveUp,
                  const std::function<void()>& between);

// Reads fd to its end and closes it: all that was written to it.
std::string ReadAll(int fd);

#endif
