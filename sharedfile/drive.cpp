#include "host.h"
#include "sharedfile.h"

uint16_t GetDrive() {
  return host::CurrentDrive();
}
