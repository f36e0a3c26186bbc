// The J1939 link on the secondary controller: opened once the CAN ports are
// chosen, read every engines pass, and its port wakes the loop.
#include <memory>
#include <string>

#include "bridge/side/nodes.h"
#include "core/console.h"
#include "engines/engines_module.h"
#include "engines/j1939_link.h"
#include "platform/can_backends.h"
#include "platform/wait.h"

namespace {

// The controller carries J1939 only when it is fitted, not bridged, and
// something listens on it. The link stays when opening failed.
void OpenLink() {
  if (!CANbus_Available(SECONDARY_CAN_PORT) || Bridging_N2K_Enabled) return;
  if (!J1939_Gateway_Enabled && !Digital_Sensor_Gateway_Enabled) return;
  J1939 = std::make_unique<tJ1939_CAN>();
  const bool opened = J1939->Open(SECONDARY_CAN_PORT);
  PrintLine(std::string(opened ? "N2K:  Using " : "N2K:  Error opening ") + SECONDARY_CAN_PORT " for J1939 socket");
}

void ParseLink() {
  if (J1939) J1939->ParseMessages();
}

void AddPort(tWaitSet& set) {
  if (!J1939 || !J1939->IsOpen()) return;
  const tCANPort& port = *J1939->J1939_SocketCAN;
  set.Add(port.Descriptor());
  if (port.HasBufferedFrames()) set.MarkReady();
}

// After the buses module in the table: its open stage chooses the ports first.
constexpr tStartHook Start_Hooks[] = {{tStartStage::open, OpenLink}};
constexpr tPassHook Pass_Hooks[] = {{tPassStage::engines, ParseLink}};

}  // namespace

const tModule J1939_Link_Module{.name = "j1939", .start = Start_Hooks, .pass = Pass_Hooks, .wait_sources = AddPort};
