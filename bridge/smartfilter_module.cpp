// The filter rules: read at start-up, reloaded by the FILTER command.
#include <iostream>

#include "bridge/bridge_modules.h"
#include "bridge/side/nodes.h"
#include "bridge/smartfilter.h"
#include "core/console.h"

namespace {

void LoadFilters() {
  if (!LoadFilterConfiguration()) PrintLine("Error loading filter configuration");
}

// Every stream is judged again under the new rules.
bool Command_FILTER(std::string_view, tReply&) {
  if (!LoadFilterConfiguration()) return false;
  NMEA2000_CAN->PGNs.Clear_PGNList();
  NMEA2000_BR->PGNs.Clear_PGNList();
  std::cout << "N2K:  SmartFilter settings updated" << std::endl;
  return true;
}

using enum tWhen;
using enum tRunsOn;

constexpr tStartHook Start_Hooks[] = {{tStartStage::configure, LoadFilters}};
constexpr tCommand Commands[] = {Command("FILTER", loop, service_loop, Command_FILTER)};

}  // namespace

const tModule SmartFilter_Module{.name = "smartfilter", .start = Start_Hooks, .commands = Commands};
