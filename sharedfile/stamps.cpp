// File time stamps, in DOS's packed time and date.
#include "host.h"
#include "sharedfile.h"

void GetFileDateTime(FileHandle handle, uint16_t& time, uint16_t& date) {
  // A refused call leaves 0 in both: date 0 (month 0, day 0) is never a file's date.
  if (host::GetFileTime(handle, time, date).failed) time = date = 0;
}

void SetFileDateTime(FileHandle handle, uint16_t time, uint16_t date) {
  host::SetFileTime(handle, time, date);
}
