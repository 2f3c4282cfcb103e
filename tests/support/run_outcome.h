// What a run of the upgrade may leave behind when a call fails under it, wherever it runs
// (the Linux host under system-call faults, UPGRADE.COM under FIXTURE.COM): the board both
// start from, and what is wrong with the file and the lines afterwards.
#ifndef TESTS_RUN_OUTCOME_H
#define TESTS_RUN_OUTCOME_H

#include <stdint.h>

#include <string>
#include <vector>

#include "board.h"

// Five records whose words all change in both bytes when adjusted (a torn word shows), and
// a last, partial record without a word.
std::vector<uint8_t> FaultBoard();

// Records of a file this long whose word lies wholly inside it.
size_t RecordsIn(const std::vector<uint8_t>& bytes);

// What is wrong with the header file after a run: its length, the bytes around the words,
// the words a prefix of adjusted ones. adjusted: how many are.
std::string FileProblems(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after,
                         size_t& adjusted);

// What a run under a fault may end in, besides "done." with every record adjusted.
enum class Allowed {
  kOneClearLine,  // one clear line and a status other than 0
  kNothingElse,   // nothing else: the fault must not show at all
};

// What is wrong with what a run said and the status it ended with, adjusted records of
// records being adjusted. consoleHit: the fault hit a write to the console, whose lines
// then say nothing for certain.
std::string SaidProblems(const std::string& out, int status, size_t adjusted, size_t records,
                         bool consoleHit, Allowed allowed);

// What is wrong with a plain run after one that a fault cut off or stopped: it must end
// with "done." and status 0, every record exactly one more than before the first run.
std::string FinishProblems(const std::string& out, int status, const std::vector<uint8_t>& before,
                           const std::vector<uint8_t>& after);

#endif
