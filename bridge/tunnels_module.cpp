// Tunnels are read before the CAN ports open: each one adds a logical device
// to both nodes.
#include <string>

#include "bridge/bridge_modules.h"
#include "bridge/side/nodes.h"
#include "bridge/tunnels.h"
#include "core/config.h"
#include "core/console.h"

namespace {

void ConfigureTunnels() {
  if (!configuration.CheckValue("ZEL/tunnel/enable", "True")) {
    PrintLine("N2K:  Tunnels not enabled");
    return;
  }
  const int tunnels = InitializeTunnels();
  PrintLine("N2K:  " + std::to_string(tunnels) + " tunnels have been configured");
  if (tunnels > 0) {
    // Device k of both nodes is tunnel k's proxy or mirror.
    NMEA2000_CAN->SetDeviceCount(tunnels + 1);
    NMEA2000_BR->SetDeviceCount(tunnels + 1);
  }
}

constexpr tStartHook Start_Hooks[] = {{tStartStage::open, ConfigureTunnels}};

}  // namespace

const tModule Tunnels_Module{.name = "tunnels", .start = Start_Hooks};
