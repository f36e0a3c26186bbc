/*
 * Watchdog_Service, called once per loop pass, logs and restarts the timer each time it runs out.
 * From the fifth expiry on, it asks the registered condition and reports a reboot only when that
 * returns true, then restarts the count.
 */
#include "core/watchdog.h"

#include <chrono>
#include <iostream>

tTimer Watchdog(Watchdog_Delay_ns);
std::atomic<int> Watchdog_Count{0};

namespace {
std::atomic<bool (*)()> reboot_condition{nullptr};
}

void SetRebootCondition(bool (*may_reboot)()) { reboot_condition = may_reboot; }

bool Watchdog_Service() {
  if (!Watchdog.Ready()) return false;
  std::cout << "\nN2K:  ******** WATCHDOG TIMER EXPIRED " << Watchdog_Count << " ********" << std::endl;
  Watchdog.Reset();
  bool (*may_reboot)() = reboot_condition;
  // With no condition set, the count keeps climbing and no reboot is ever reported.
  if (++Watchdog_Count > 4 && may_reboot && may_reboot()) {
    Watchdog_Count = 0;
    std::cout << "\nN2K:  ******** WATCHDOG REBOOT ********" << std::endl;
    return true;
  }
  return false;
}

void ResetWatchdog() {
  Watchdog.Set(std::chrono::nanoseconds(Watchdog_Delay_ns));
  Watchdog_Count = 0;
  reboot_condition = nullptr;
}
