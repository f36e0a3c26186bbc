#pragma once
// The software watchdog: the front end's keepalive resets it; five expiries
// in a row reboot the computer, but only where a reboot is allowed (a running
// board; never in test mode).

#include <atomic>
#include <cstdint>

#include "core/timer.h"

constexpr int64_t Watchdog_Delay_ns = 10'000'000'000;
// Written by the keepalive command's thread and by the loop.
extern tTimer Watchdog;
extern std::atomic<int> Watchdog_Count;

// Asked at the fifth expiry; unset means never. Set once at start-up.
void SetRebootCondition(bool (*may_reboot)());

// One watchdog check; true when the computer must now be rebooted.
bool Watchdog_Service();

// Back to a fresh process's state: the timer restarts, no condition (tests).
void ResetWatchdog();
