// Faults on demand in the Linux host: the k-th system call fails with a chosen errno, or
// transfers less than it was asked, or another program acts just before it, through the
// host's system-call table.
//
// Arm() puts a counting wrapper in front of every entry of host::posix::SystemCall (over
// whatever the entry held, so a fake clock stays underneath); Disarm() puts the entries
// back, as an ArmedFault does when it goes. One fault at a time, per process: a forked child
// arms its own.
//
// A sweep reaches every error path of a sequence of DOS calls: it counts the sequence's calls
// once with no fault (a Fault of call 0), then fails each of them in turn (entry kAny).
#ifndef TESTS_FAULT_INJECTION_H
#define TESTS_FAULT_INJECTION_H

#include <cstddef>
#include <cstdint>

#include "posix/calls.h"

namespace fault {

// The entries of the table, kOpen to kIoctl, in its order.
enum class Entry {
#define FAULT_ENTRY(name, Name, result, parameters, real) k##Name,
  SHAREDFILE_SYSTEM_CALLS(FAULT_ENTRY)
#undef FAULT_ENTRY
      kAny,  // counts the calls of every entry together
};
constexpr size_t kEntries = static_cast<size_t>(Entry::kAny);

const char* Name(Entry entry);

struct Fault {
  Entry entry = Entry::kAny;
  // The call that fails, counted from 1 among the calls of entry (of all entries for kAny);
  // 0 for none, the calls only counted.
  uint64_t call = 0;
  // The errno it fails with; with shortTransfer, the errno of the calls after it. A close or
  // closedir that fails has let its descriptor go all the same, as on Linux.
  int error = 0;
  // The call transfers half of what it was asked (at least one byte less) instead of
  // failing: read, write, pread and pwrite only.
  bool shortTransfer = false;
  // How many further calls of entry fail with error after the first: 0 for one fault,
  // kForever for a fault that stays (a dead disk).
  uint64_t after = 0;
  // Instead of a failure: what another program does just before the call (with error 0
  // and no short transfer, the call then goes ahead as usual).
  void (*meanwhile)() = nullptr;
};
constexpr uint64_t kForever = UINT64_MAX;

void Arm(const Fault& fault);
void Disarm();

// The fault armed for as long as it lives, for a test that may leave its scope early.
class ArmedFault {
 public:
  explicit ArmedFault(const Fault& fault) { Arm(fault); }
  ~ArmedFault() { Disarm(); }
  ArmedFault(const ArmedFault&) = delete;
  ArmedFault& operator=(const ArmedFault&) = delete;
};

// Since Arm: the calls made, of one entry or of all, and whether the fault was reached.
uint64_t Calls(Entry entry = Entry::kAny);
bool Reached();
// The entry of the call that the fault hit first (kAny before it is reached).
Entry HitEntry();

// Replaces the clock and the sleep of the table with a clock that moves by the whole pause
// when the host sleeps (and a microsecond each time it is read): a second of retry pauses
// costs no time.
void UseFastClock();

}  // namespace fault

#endif
