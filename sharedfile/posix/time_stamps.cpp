// DOS's packed time and date from and to Linux's local time.
#include <time.h>

#include "posix.h"

namespace sharedfile::host::posix {

void PackDosTime(time_t when, uint16_t& time, uint16_t& date) {
  struct tm local = {};
  localtime_r(&when, &local);
  const int year = local.tm_year + 1900;
  // The packed date holds 1980 to 2107: earlier and later times are held to its ends.
  if (year < 1980) {
    date = (0 << 9) | (1 << 5) | 1;
    time = 0;
    return;
  }
  if (year > 2107) {
    date = (127 << 9) | (12 << 5) | 31;
    time = (23 << 11) | (59 << 5) | 29;
    return;
  }
  date = static_cast<uint16_t>((year - 1980) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
  const int seconds = local.tm_sec > 59 ? 59 : local.tm_sec;  // a leap second
  time = static_cast<uint16_t>(local.tm_hour << 11 | local.tm_min << 5 | seconds / 2);
}

time_t UnpackDosTime(uint16_t time, uint16_t date) {
  struct tm local = {};
  local.tm_year = (date >> 9) + 80;
  local.tm_mon = ((date >> 5) & 0x0F) - 1;
  local.tm_mday = date & 0x1F;
  local.tm_hour = time >> 11;
  local.tm_min = (time >> 5) & 0x3F;
  local.tm_sec = (time & 0x1F) * 2;
  local.tm_isdst = -1;
  // DOS stores whatever it is given; out-of-range fields roll over into the next ones.
  return mktime(&local);
}

}  // namespace sharedfile::host::posix
