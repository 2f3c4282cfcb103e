#include "failure.h"

#include "sharedfile.h"

namespace {

uint16_t Reason = 0;
// The last count-or-error answer, where it was an error.
bool ErrorAnswer = false;
uint16_t ErrorCode = 0;

}  // namespace

void NoteFailure(uint16_t reason) {
  Reason = reason;
}

uint16_t LastError() {
  return Reason;
}

void StartAnswer() {
  ErrorAnswer = false;
}

void NoteErrorAnswer(uint16_t error) {
  ErrorAnswer = true;
  ErrorCode = error;
}

bool AnsweredError(uint16_t answer) {
  return ErrorAnswer && answer == ErrorCode;
}
