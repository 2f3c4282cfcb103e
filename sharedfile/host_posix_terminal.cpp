// 4400h on Linux: the console is any terminal, the one a program was started from or a
// pseudo-terminal, as isatty(3) tells it. Only the standard handles are devices here:
// every other DOS handle is a regular file.
#include "host_posix.h"
#include "host_posix_calls.h"

namespace host {

bool IsTerminal(Handle handle) {
  // The DOS handle's own descriptor: handle numbers and descriptors differ for files.
  const posix::OpenedFile* file = posix::FindOpenedFile(handle);
  return file != nullptr && file->device && posix::SystemCall.isatty(file->fd) == 1;
}

}  // namespace host
