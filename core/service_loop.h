#pragma once
// The single-threaded service loop. Each pass runs the watchdog and the
// module table's pass stages in their fixed order; between passes the loop
// sleeps until the next 10 ms tick, or less when a module's descriptor (a
// CAN port, the serial port, stream-client input) or a posted command has
// input. Periodic work is paced by its own timers, not by the pass rate.

#include <chrono>

// Periodic passes: the cadence of everything timed when nothing arrives.
constexpr std::chrono::milliseconds Loop_Pass_Interval{10};
// The least time between the starts of two passes: input arriving sooner
// waits for it, so a busy bus costs at most one pass per this much.
constexpr std::chrono::microseconds Loop_Input_Holdoff{1000};

// Runs passes until RUN_PROGRAM is cleared.
void RunServiceLoop();
// Stops the modules in table order and returns the exit status (EXIT_STATUS).
int Shutdown();
