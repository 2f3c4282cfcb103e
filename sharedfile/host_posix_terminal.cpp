// 4400h on Linux: the console is any terminal, the one a program was started from or a
// pseudo-terminal, as isatty(3) tells it.
#include <unistd.h>

#include "host.h"

namespace host {

bool IsTerminal(Handle handle) {
  return isatty(handle) == 1;
}

}  // namespace host
