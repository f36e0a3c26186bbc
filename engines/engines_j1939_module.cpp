// The J1939 engine gateway in start-up, the loop and the command port.
#include <chrono>

#include "core/timer.h"
#include "engines/engine_commands.h"
#include "engines/engines_j1939.h"
#include "engines/engines_module.h"
#include "engines/j1939_link.h"

namespace {

using namespace std::chrono_literals;

tTimer Auto_Configuration_Timer(12s);
tTimer Request_Timer(201ms);

// After the link's own module has opened it (or failed to: it stays).
void StartEngines() {
  if (!J1939 || !J1939_Gateway_Enabled) return;
  Engines_J1939 = std::make_unique<tEngines_J1939>();
  Auto_Configuration_Timer.Reset();
  Request_Timer.Reset();
}

void ServiceEngines() {
  if (!Engines_J1939) return;
  tEngines_J1939& gateway = *Engines_J1939;
  if (gateway.n_engines < tEngines_J1939::max_engines && Auto_Configuration_Timer.ReadyReset()) {
    gateway.CheckAutoConfiguration();
  }
  if (gateway.n_engines < 1) return;
  gateway.SendPGNs();
  if (Request_Timer.ReadyReset()) gateway.RequestData();
}

using enum tWhen;
using enum tRunsOn;

constexpr tStartHook Start_Hooks[] = {{tStartStage::open, StartEngines}};
constexpr tPassHook Pass_Hooks[] = {{tPassStage::engines, ServiceEngines}};
constexpr tCommand Commands[] = {Command("J1939", loop, service_loop, Command_J1939)};

}  // namespace

const tModule Engines_J1939_Module{
    .name = "j1939 engines", .start = Start_Hooks, .pass = Pass_Hooks, .commands = Commands};
