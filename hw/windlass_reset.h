#pragma once
// Rode counts cleared on command: by windlass identifier from the bus
// (128777 group function) or by terminal point from the command port
// (WINDLASS). Each cleared count is written to its file at once.

#include <cstdint>

// The windlass counters of the device manager with that identifier; how many.
int ClearWindlassRodes(uint8_t identifier);
// The windlass counter on that terminal point; false when there is none.
bool ClearWindlassRodeOnTP(uint8_t TP);
