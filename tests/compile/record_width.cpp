// Must not compile: a record number of type RECORD_TYPE, wider than 16 bits, would be cut
// into another record's number. With RECORD_AS_16_BITS, the number a uint16_t, it compiles:
// so the refusal is the width's, not a fault of the file.
#include <stdint.h>

#include <sharedfile/sharedfile.h>

using namespace sharedfile;

#ifdef RECORD_AS_16_BITS
using Number = uint16_t;
#else
using Number = RECORD_TYPE;
#endif

uint16_t Records(FileHandle handle, Number record, char* buffer) {
  const uint16_t read = ReadRecord(handle, record, 136, buffer);
  return read == 136 ? WriteRecord(handle, record, 136, buffer) : read;
}
