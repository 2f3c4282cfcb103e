/*
 * Turns the constructor's arguments into one armed fault that lasts until the destructor; the
 * answers come from the fault layer's own count.
 */
#include "system_call_faults.h"

#include "fault_injection.h"

SystemCallFaults::SystemCallFaults(int failAt, int error) {
  fault::Fault fault;
  fault.call = static_cast<uint64_t>(failAt);
  fault.error = error;
  fault::Arm(fault);
}

SystemCallFaults::~SystemCallFaults() {
  fault::Disarm();
}

int SystemCallFaults::calls() const {
  return static_cast<int>(fault::Calls());
}

bool SystemCallFaults::failed() const {
  return fault::Reached();
}
