#pragma once
// The gateway's life: start-up in its fixed order, the service loop, and
// shutdown. ZEL_Main returns the process exit status.

#include <string>

int ZEL_Main();

// Pieces of start-up and of one loop pass, for tests.
void ReadMcuTraceLevel(const std::string& path);
// One watchdog check; true when the computer must now be rebooted.
bool Watchdog_Service();
