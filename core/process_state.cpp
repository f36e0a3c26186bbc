/*
 * Defines the process-wide atomic flags with their start-up values; ResetProcessState writes back
 * those same values and resets the watchdog.
 */
#include "core/process_state.h"

#include "core/watchdog.h"

std::atomic<bool> START_PROGRAM{false};
std::atomic<bool> RUN_PROGRAM{true};
std::atomic<bool> PROGRAM_RESET{false};
std::atomic<bool> SOFT_STOP{false};
std::atomic<bool> SERVICE_LOOP_RUNNING{false};
std::atomic<bool> N2K_OPERATING{false};
std::atomic<bool> BUS_ENABLED{false};
std::atomic<int> EXIT_STATUS{0};

void ResetProcessState() {
  START_PROGRAM = false;
  RUN_PROGRAM = true;
  PROGRAM_RESET = false;
  SOFT_STOP = false;
  SERVICE_LOOP_RUNNING = false;
  N2K_OPERATING = false;
  BUS_ENABLED = false;
  EXIT_STATUS = 0;
  ResetWatchdog();
}
