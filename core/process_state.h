#pragma once
// Process-wide flags shared by start-up, the service loop and the command
// port. The command-port threads write them; the loop polls them once per
// pass. A subsystem's own switches live in its module.

#include <atomic>

extern std::atomic<bool> START_PROGRAM;
extern std::atomic<bool> RUN_PROGRAM;
extern std::atomic<bool> PROGRAM_RESET;
extern std::atomic<bool> SOFT_STOP;
extern std::atomic<bool> SERVICE_LOOP_RUNNING;
extern std::atomic<bool> N2K_OPERATING;
extern std::atomic<bool> BUS_ENABLED;
// The process's exit status: set, with RUN_PROGRAM cleared, by a start-up
// step the gateway cannot run without.
extern std::atomic<int> EXIT_STATUS;

// Back to the state of a freshly started process, watchdog included (tests).
void ResetProcessState();
