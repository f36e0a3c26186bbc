#pragma once
// Restarts the computer (software watchdog). Only ever called with a running MCU.
void RebootComputer();
