#pragma once
// Process-wide flags shared by start-up, the service loop and the command
// port. The command-port threads write the atomics; the loop polls them once
// per pass. The gateway selection flags are computed once at start-up, before
// the loop runs, and only read afterwards.

#include <atomic>
#include <string>

#include "core/timer.h"

extern std::atomic<bool> START_PROGRAM;
extern std::atomic<bool> RUN_PROGRAM;
extern std::atomic<bool> PROGRAM_RESET;
extern std::atomic<bool> SOFT_STOP;
extern std::atomic<bool> SERVICE_LOOP_RUNNING;
extern std::atomic<bool> N2K_OPERATING;
extern std::atomic<bool> BUS_ENABLED;

extern bool Bridging_N2K_Enabled;
extern bool J1939_Gateway_Enabled;
extern bool J1587_Gateway_Enabled;
extern bool Digital_Sensor_Gateway_Enabled;
extern bool b_OneNetEnabled;
extern bool b_OneNetActive;
extern bool Server_Functions_Enabled;

extern bool N0183_serial_is_active;
extern bool N0183_serial_high_speed;
extern bool N0183_talker_active;
extern bool N0183_listener_active;
extern bool N0183_echo_active;
extern bool N0183_gateway_is_active;
extern std::string N0183_ZEL_Source;

constexpr int64_t Watchdog_Delay_ns = 10'000'000'000;
extern tTimer Watchdog;
extern std::atomic<int> Watchdog_Count;

extern int mcu_serial_trace_level;

// Back to the state of a freshly started process (tests).
void ResetProcessState();
