#include "core/process_state.h"

std::atomic<bool> START_PROGRAM{false};
std::atomic<bool> RUN_PROGRAM{true};
std::atomic<bool> PROGRAM_RESET{false};
std::atomic<bool> SOFT_STOP{false};
std::atomic<bool> SERVICE_LOOP_RUNNING{false};
std::atomic<bool> N2K_OPERATING{false};
std::atomic<bool> BUS_ENABLED{false};

bool Bridging_N2K_Enabled = false;
bool J1939_Gateway_Enabled = false;
bool J1587_Gateway_Enabled = false;
bool Digital_Sensor_Gateway_Enabled = false;
bool b_OneNetEnabled = false;
bool b_OneNetActive = false;
bool Server_Functions_Enabled = false;

bool N0183_serial_is_active = false;
bool N0183_serial_high_speed = false;
bool N0183_talker_active = false;
bool N0183_listener_active = false;
bool N0183_echo_active = false;
bool N0183_gateway_is_active = false;
std::string N0183_ZEL_Source = "ZQ";

tTimer Watchdog(Watchdog_Delay_ns);
std::atomic<int> Watchdog_Count{0};

int mcu_serial_trace_level = 0;

void ResetProcessState() {
  START_PROGRAM = false;
  RUN_PROGRAM = true;
  PROGRAM_RESET = false;
  SOFT_STOP = false;
  SERVICE_LOOP_RUNNING = false;
  N2K_OPERATING = false;
  BUS_ENABLED = false;
  Bridging_N2K_Enabled = J1939_Gateway_Enabled = J1587_Gateway_Enabled = false;
  Digital_Sensor_Gateway_Enabled = b_OneNetEnabled = b_OneNetActive = Server_Functions_Enabled = false;
  N0183_serial_is_active = N0183_serial_high_speed = N0183_talker_active = false;
  N0183_listener_active = N0183_echo_active = N0183_gateway_is_active = false;
  N0183_ZEL_Source = "ZQ";
  Watchdog.Set(std::chrono::nanoseconds(Watchdog_Delay_ns));
  Watchdog_Count = 0;
  mcu_serial_trace_level = 0;
}
