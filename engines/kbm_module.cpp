// The KBM battery monitors: learnt on the J1939 link once it is open, sent
// every pass, and listed by the KBM command.
#include <memory>
#include <nlohmann/json.hpp>

#include "engines/engines_module.h"
#include "engines/j1939_link.h"
#include "engines/kbm.h"

namespace {

// After the link's own hook at the same stage.
void CreateKBMList() {
  if (J1939 && Digital_Sensor_Gateway_Enabled) KBMList = std::make_unique<tKBMList>();
}

void CheckKBMs() {
  if (KBMList && KBMList->is_active) KBMList->CheckAll();
}

bool Command_KBM(std::string_view /*parameter*/, tReply& reply) {
  if (!KBMList) return false;
  nlohmann::json document;
  KBMList->KBMListValues(document);
  reply.SendJSON(document);
  return true;
}

constexpr tStartHook Start_Hooks[] = {{tStartStage::open, CreateKBMList}};
constexpr tPassHook Pass_Hooks[] = {{tPassStage::engines, CheckKBMs}};
constexpr tCommand Commands[] = {Command("KBM", tWhen::loop, tRunsOn::service_loop, Command_KBM)};

}  // namespace

const tModule KBM_Module{.name = "kbm", .start = Start_Hooks, .pass = Pass_Hooks, .commands = Commands};
