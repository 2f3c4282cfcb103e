// What the host can tell of the file behind a handle: its identity and its names.
#include <sharedfile/sharedfile.h>

#include "host.h"
#include "names.h"
#include "per_thread.h"

namespace sharedfile {

namespace {

// The name asked about, zero-terminated for the host.
SHAREDFILE_PER_THREAD NameArea AskedName;

}  // namespace

void IdentifyFile(FileHandle handle, FileIdentity& identity) {
  host::Identify(handle, identity);
}

// A name DOS would cut names another file, never the one held.
bool StillNamed(FileHandle handle, String name) {
  if (!FillNameArea(AskedName, name)) return false;
  return host::StillNamed(handle, AskedName);
}

bool HoldsFile(FileHandle handle, String name) {
  if (!FillNameArea(AskedName, name)) return false;
  return host::HoldsFile(handle, AskedName);
}

uint16_t LinkCount(FileHandle handle) {
  return host::LinkCount(handle);
}

}  // namespace sharedfile
