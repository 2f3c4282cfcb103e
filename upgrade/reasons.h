// Why a call was refused, in the operator's words: the reasons that the run's lines and the
// status line give.
#ifndef UPGRADE_REASONS_H
#define UPGRADE_REASONS_H

#include <stdint.h>

#include <sharedfile/text.h>

#include "line.h"

// Reasons of the utility's own, beside DOS's and the host's: its standard output or error
// is the header file.
constexpr uint16_t kOwnOutput = 0xF0;

// Adds to line the reason for DOS error error, the true one as 59h tells it, in brackets
// after a space: its words, or where there are none, its number, which is then the line's
// next number. opening: the header file was being opened, where access denied means that
// it may not be written.
void AddReason(Line& line, uint16_t error, bool opening);

#endif
