/*
 * Counts the calls made through the SystemCall table and makes a chosen one fail. The constructor
 * resets the counters and points the entries at wrappers, which pass a call on through
 * kRealSystemCalls or answer with the chosen errno. Counters and table are global, so two objects
 * must not overlap: the second restarts the count, and the first destructor unwraps for both.
 */
#include "system_call_faults.h"

#include <cerrno>
#include <type_traits>

#include "host_posix_calls.h"

namespace {

using host::posix::kRealSystemCalls;
using host::posix::SystemCall;
using host::posix::SystemCalls;

int callCount = 0;
int failingCall = 0;
int failingError = 0;

// Counts before comparing, so the first call is 1 and a failingCall of 0 matches none.
bool Failing() {
  return ++callCount == failingCall;
}

template <class R>
R Failure() {
  errno = failingError;
  if constexpr (std::is_pointer_v<R>) {
    return nullptr;
  } else {
    return static_cast<R>(-1);
  }
}

template <class Call>
struct Wrapper;

template <class R, class... Arguments>
struct Wrapper<R (*)(Arguments...)> {
  template <R (*SystemCalls::*entry)(Arguments...), bool releases>
  static R Call(Arguments... arguments) {
    if (!Failing()) return (kRealSystemCalls.*entry)(arguments...);
    // Linux releases the descriptor whatever close answers.
    if constexpr (releases) (kRealSystemCalls.*entry)(arguments...);
    // Comes after the real close, whose own errno would otherwise replace the chosen one.
    return Failure<R>();
  }
};

template <auto entry, bool releases = false>
void Wrap() {
  using Call = std::remove_reference_t<decltype(SystemCall.*entry)>;
  SystemCall.*entry = &Wrapper<Call>::template Call<entry, releases>;
}

}  // namespace

SystemCallFaults::SystemCallFaults(int failAtCall, int errorToGive) {
  callCount = 0;
  failingCall = failAtCall;
  failingError = errorToGive;
  Wrap<&SystemCalls::open>();
  Wrap<&SystemCalls::close, true>();
  Wrap<&SystemCalls::read>();
  Wrap<&SystemCalls::write>();
  Wrap<&SystemCalls::pread>();
  Wrap<&SystemCalls::pwrite>();
  Wrap<&SystemCalls::ftruncate>();
  Wrap<&SystemCalls::fcntl>();
  Wrap<&SystemCalls::flock>();
  Wrap<&SystemCalls::fstat>();
  Wrap<&SystemCalls::stat>();
  Wrap<&SystemCalls::lstat>();
  Wrap<&SystemCalls::futimens>();
  Wrap<&SystemCalls::fchmod>();
  Wrap<&SystemCalls::opendir>();
  Wrap<&SystemCalls::readdir>();
  Wrap<&SystemCalls::closedir, true>();
  Wrap<&SystemCalls::realpath>();
  Wrap<&SystemCalls::getcwd>();
  Wrap<&SystemCalls::clock_gettime>();
  Wrap<&SystemCalls::nanosleep>();
  Wrap<&SystemCalls::sigaction>();
  Wrap<&SystemCalls::isatty>();
  // A new table entry changes the size and stops the build here.
  static_assert(sizeof(SystemCalls) == 23 * sizeof(void*), "every entry is wrapped");
}

SystemCallFaults::~SystemCallFaults() {
  SystemCall = kRealSystemCalls;
}

int SystemCallFaults::calls() const {
  return callCount;
}

bool SystemCallFaults::failed() const {
  // Without the test for 0, a run with no fault would count as failed.
  return failingCall != 0 && callCount >= failingCall;
}
