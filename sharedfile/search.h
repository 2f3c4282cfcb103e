// The search state shared by FindName, FindEntry and FindInfo.
#ifndef SHAREDFILE_SEARCH_H
#define SHAREDFILE_SEARCH_H

#include <stdint.h>

#include <sharedfile/text.h>

#include "host.h"

namespace sharedfile {

// Attribute masks: normal files only, or directories as well.
constexpr uint16_t kNormalFiles = 0;
constexpr uint16_t kFilesAndDirectories = host::kAttrDirectory;

// Starts a search with pattern (cut at 64 characters) and attributes, noting the DTA that
// receives its matches, or continues the current search when pattern is empty. The DTA
// holding the match, or nullptr when there is none.
const host::DiskTransferArea* Search(String pattern, uint16_t attributes);

}  // namespace sharedfile

#endif
