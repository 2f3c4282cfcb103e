// The status line on DOS: none. The operator runs the upgrade on a full screen of its own,
// and the line would add nearly a kilobyte to a .COM program that must stay within 8 KB.
#include "status_line.h"

void StartStatusLine() {}

void StatusOpening() {}

void StatusRecord(uint32_t, uint32_t) {}

void ClearStatusLine() {}
