#include "host.h"
#include "sharedfile.h"

namespace sharedfile {

uint16_t GetDrive() {
  return host::CurrentDrive();
}

}  // namespace sharedfile
