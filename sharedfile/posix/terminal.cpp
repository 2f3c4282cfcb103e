// The console on Linux: any terminal, the one a program was started from or a
// pseudo-terminal, as isatty(3) tells it (4400h), and its width in columns as the terminal
// tells it now, so that a line drawn after a resize fits too. Only the standard handles are
// devices here: every other DOS handle is a regular file.
#include "calls.h"
#include "posix.h"

namespace sharedfile::host {

bool IsTerminal(Handle handle) {
  // The DOS handle's own descriptor: handle numbers and descriptors differ for files.
  const posix::OpenedFile* file = posix::FindOpenedFile(handle);
  return file != nullptr && file->device && posix::SystemCall.isatty(file->fd) == 1;
}

// The terminal ends no line for a break, which SIGINT being held off leaves unseen.
bool BreakEchoed(bool) {
  return false;
}

uint16_t ConsoleColumns(Handle handle) {
  const posix::OpenedFile* file = posix::FindOpenedFile(handle);
  struct winsize size = {};
  if (file == nullptr || !file->device ||
      posix::Robust([&] { return posix::SystemCall.ioctl(file->fd, TIOCGWINSZ, &size); }) != 0)
    return 0;
  return size.ws_col;
}

}  // namespace sharedfile::host
