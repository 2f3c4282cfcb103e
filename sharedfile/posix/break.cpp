// Ctrl-C and Ctrl-Break on Linux: the signals that would end the program half-way are
// ignored, or kept as a request to stop.
#include <signal.h>

#include "calls.h"
#include "posix.h"

namespace sharedfile::host {

using namespace posix;

namespace {

volatile sig_atomic_t StopSignalled = 0;

}  // namespace

// Ignored, a file-size limit makes the write that passes it fail with EFBIG (disk full),
// which the program reports. A stop request is only noted: the program ends at a point of
// its own choosing. Every other signal that would end the program without a word (a soft
// CPU limit, a timer, a user's signal, a power failure, the real-time ones) is such a
// request too: the run ends between two records, with its stop line.
void HoldBreak() {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (int signal : {SIGINT, SIGQUIT, SIGHUP, SIGPIPE, SIGXFSZ})
    SystemCall.sigaction(signal, &ignore, nullptr);
  struct sigaction note = {};
  note.sa_handler = [](int) { StopSignalled = 1; };
  note.sa_flags = SA_RESTART;
  sigemptyset(&note.sa_mask);
  for (int signal :
       {SIGTERM, SIGXCPU, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGPWR, SIGIO, SIGSTKFLT})
    SystemCall.sigaction(signal, &note, nullptr);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
    SystemCall.sigaction(signal, &note, nullptr);
}

bool StopRequested() {
  return StopSignalled != 0;
}

}  // namespace sharedfile::host
