#include "failure.h"

#include "sharedfile.h"

namespace {

uint16_t Reason = 0;

}  // namespace

void NoteFailure(uint16_t reason) {
  Reason = reason;
}

uint16_t LastError() {
  return Reason;
}
