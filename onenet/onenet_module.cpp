#include "onenet/onenet_module.h"

#include <iostream>
#include <string>

#include "core/config.h"
#include "core/console.h"

bool b_OneNetEnabled = false;
bool b_OneNetActive = false;

namespace {

void ConfigureOneNet() {
  const std::string enabled = configuration.GetText("ZEL/onenet/is_enabled");
  b_OneNetEnabled = enabled == "True";
  PrintLine("N2K: OneNet enabled: " + enabled);
  b_OneNetActive = false;
  if (!b_OneNetEnabled) return;
  const std::string state = configuration.GetText("ZEL/onenet/state");
  const bool open = state == "open";
  const bool unpaired = state == "unpaired";
  const bool paired = !open && !unpaired;
  b_OneNetActive = configuration.CheckValue("ZEL/onenet/is_active", "True");
  if (!b_OneNetActive) {
    PrintLine("OneNet: Onenet is NOT ACTIVE");
    return;
  }
  std::cout << "OneNet: OneNet is ACTIVE / ";
  if (open) PrintLine("OPEN");
  if (unpaired) PrintLine("UNPAIRED");
  if (paired) PrintLine("PAIRED");
}

// Between the two nodes: the secondary node may become the OneNet node.
void StartOneNet() {
  if (b_OneNetEnabled) {
    PrintLine(std::string("N2K:  Initializing OneNet, active: ") + (b_OneNetActive ? "1" : "0"));
  } else {
    PrintLine("N2K:  OneNet is Disabled ");
  }
}

constexpr tStartHook Start_Hooks[] = {
    {tStartStage::configure, ConfigureOneNet},
    {tStartStage::network, StartOneNet},
};

}  // namespace

const tModule OneNet_Module{.name = "onenet", .start = Start_Hooks};
