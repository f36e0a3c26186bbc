// The DFM fuel-flow meters: created once the link is open, asked for their
// passports every 3.01 s, and the command port's DFM report.
#include <chrono>
#include <nlohmann/json.hpp>

#include "core/timer.h"
#include "engines/dfm.h"
#include "engines/engines_module.h"
#include "engines/j1939_link.h"

namespace {

using namespace std::chrono_literals;

tTimer Passport_Timer(3010ms);

void StartDFM() {
  if (!J1939 || !Digital_Sensor_Gateway_Enabled) return;
  DFMList = std::make_unique<tDFMList>();
  Passport_Timer.Reset();
}

void RequestPassports() {
  if (DFMList && Passport_Timer.ReadyReset()) DFMList->RequestData();
}

bool Command_DFM(std::string_view, tReply& reply) {
  if (!DFMList) return false;
  nlohmann::json document;
  DFMList->DFMListValues(document);
  reply.SendJSON(document);
  return true;
}

using enum tWhen;
using enum tRunsOn;

constexpr tStartHook Start_Hooks[] = {{tStartStage::open, StartDFM}};
constexpr tPassHook Pass_Hooks[] = {{tPassStage::engines, RequestPassports}};
constexpr tCommand Commands[] = {Command("DFM", loop, service_loop, Command_DFM)};

}  // namespace

const tModule DFM_Module{.name = "dfm", .start = Start_Hooks, .pass = Pass_Hooks, .commands = Commands};
