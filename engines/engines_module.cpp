#include "engines/engines_module.h"

#include <string>

#include "core/config.h"

bool J1939_Gateway_Enabled = false;
bool J1587_Gateway_Enabled = false;
bool Digital_Sensor_Gateway_Enabled = false;

namespace {

// The second CAN controller carries either the bridged NMEA 2000 bus or the
// J1939 engine bus (engines, or DFM/KBM digital sensors); J1587 engines come
// through the serial port whatever the controller does.
void SelectGateways() {
  const std::string bridge_type = configuration.GetText("ZEL/bus/bridge_type");
  const std::string engine_source = configuration.GetText("ZEL/j1939/source");
  if (bridge_type == "DFM" || bridge_type == "DS") {
    Digital_Sensor_Gateway_Enabled = true;
    J1939_Gateway_Enabled = false;
  } else {
    Digital_Sensor_Gateway_Enabled = false;
    J1939_Gateway_Enabled = bridge_type != "N2K" && engine_source == "J1939";
  }
  J1587_Gateway_Enabled = engine_source == "J1587";
}

constexpr tStartHook Start_Hooks[] = {{tStartStage::configure, SelectGateways}};

}  // namespace

const tModule Engines_Module{.name = "engines", .start = Start_Hooks};
