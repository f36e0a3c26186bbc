// The gateway's own devices: the sensor slots, their functions and the PGN
// responders join here. Until they do, this stage only says whether the MCU
// they would read is there.
#include <iostream>

#include "hw/hw_modules.h"
#include "hw/mcu.h"

namespace {

void StartDevices() {
  std::cout << (MCU.MCU_running ? "N2K:  MCU is up and running" : "N2K:  MCU is not found.  Defaults set for testing.")
            << std::endl;
  // The MCU thread sends the TP table with the trace level at its next cycle.
  MCU.UpdateConfiguration();
}

constexpr tStartHook Start_Hooks[] = {{tStartStage::own_devices, StartDevices}};

}  // namespace

const tModule Devices_Module{.name = "devices", .start = Start_Hooks};
