// File time stamps, in DOS's packed time and date.
#include <sharedfile/sharedfile.h>

#include "failure.h"
#include "host.h"

namespace sharedfile {

void GetFileDateTime(FileHandle handle, uint16_t& time, uint16_t& date) {
  // A refused call leaves 0 in both: date 0 (month 0, day 0) is never a file's date.
  const host::Reply reply = host::GetFileTime(handle, time, date);
  if (reply.failed) {
    time = date = 0;
    FailedWith(reply);
  }
}

uint16_t SetFileDateTime(FileHandle handle, uint16_t time, uint16_t date) {
  const host::Reply reply = host::SetFileTime(handle, time, date);
  return reply.failed ? FailedWith(reply) : 0;
}

}  // namespace sharedfile
