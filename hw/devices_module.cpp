// The gateway's own devices: the sensor slots and their functions, the PGN
// responders and group-function handlers on the primary node, the slot
// devices' pass and the commands that read or set them.
#include <memory>

#include "bridge/dispatch.h"
#include "bridge/side/nodes.h"
#include "core/console.h"
#include "hw/clock_responder.h"
#include "hw/device_commands.h"
#include "hw/device_manager.h"
#include "hw/function.h"
#include "hw/gf_handlers.h"
#include "hw/hw_modules.h"
#include "hw/mcu.h"

namespace {

void RespondLocal(const tN2kMsg& msg) { DeviceManager.RespondAll(msg); }

// The primary node is opened later (its own stage); handlers registered
// before that stay behind the node's defaults when it opens.
void StartDevices() {
  DeviceManager.ExtendRXTXMessages(*NMEA2000_CAN);
  PrintLine(MCU.MCU_running ? "N2K:  MCU is up and running" : "N2K:  MCU is not found.  Defaults set for testing.");
  ConfigureDeviceFunctions();
  // The MCU thread sends the TP table with the trace level at its next cycle.
  MCU.UpdateConfiguration();
  AddResponders(*NMEA2000_CAN);
  SetLocalResponder(RespondLocal);
}

// Not while the primary node claims its address: it sends nothing then, and
// a switch bank's first report (sent once, then only on change) would be lost.
void CheckDevices() {
  if (NMEA2000_CAN->IsAddressClaimInProgress(0)) return;
  DeviceManager.CheckAll();
}

using enum tWhen;
using enum tRunsOn;

constexpr tStartHook Start_Hooks[] = {{tStartStage::own_devices, StartDevices}};
// Last in the module table: after the nodes' receive loops and the hub.
constexpr tPassHook Pass_Hooks[] = {{tPassStage::buses, CheckDevices}};
constexpr tCommand Commands[] = {
    Command("SETVALUE", loop, service_loop, Command_SETVALUE),
    Command("WINDLASS", loop, service_loop, Command_WINDLASS),
    Command("DATETIME", loop, service_loop, Command_DATETIME),
    Command("SLOTS", loop, service_loop, Command_SLOTS),
};

}  // namespace

const tModule Devices_Module{.name = "devices", .start = Start_Hooks, .pass = Pass_Hooks, .commands = Commands};
