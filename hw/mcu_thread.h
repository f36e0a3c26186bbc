#pragma once
// The MCU thread: waits for the busy line's falling edge (the MCU ended a
// conversion cycle), then exchanges the TP table with the MCU; no edge for
// five seconds resets the MCU. The busy interrupt, HandleMCUBusy, wakes it.

#include <chrono>

#include "hw/mcu.h"

constexpr auto mcu_busy_timeout = std::chrono::seconds(5);

// The busy interrupt: wakes the MCU thread. Any thread.
void HandleMCUBusy();
// Watches the busy line for falling edges; false when it cannot.
bool StartBusyInterrupt();
void StopBusyInterrupt();

// Starts the thread on mcu, with its console line. The time-out is measured
// on the steady clock (tests shorten it).
void StartMCUCommunication(tMCU& mcu = MCU, std::chrono::milliseconds busy_timeout = mcu_busy_timeout);
// Stops the thread and waits for it (shutdown, tests); nothing when not running.
void StopMCUCommunication();
