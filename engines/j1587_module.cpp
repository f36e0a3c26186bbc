// The J1587 engines on the serial port: created once the gateway selection
// chose them, read every 203 ms, their PGNs checked every pass.
#include <chrono>
#include <memory>

#include "core/timer.h"
#include "engines/engines_module.h"
#include "engines/j1587.h"

namespace {

// At 9600 baud about 200 bytes arrive between two reads: well inside the buffer.
tTimer Parse_Timer{std::chrono::milliseconds(203)};

void CreateJ1587Engines() {
  if (!J1587_Gateway_Enabled) return;
  Engines_J1587 = std::make_unique<tEngines_J1587>();
  Parse_Timer.Reset();
}

void ReadJ1587() {
  if (Engines_J1587 && Parse_Timer.ReadyReset()) Engines_J1587->ParseMessages();
}

void SendJ1587Engines() {
  if (Engines_J1587) Engines_J1587->CheckAll();
}

void CloseJ1587Port() {
  if (Engines_J1587) Engines_J1587->J1587Serial.Close();
}

constexpr tStartHook Start_Hooks[] = {{tStartStage::configure, CreateJ1587Engines}};
constexpr tPassHook Pass_Hooks[] = {{tPassStage::serial, ReadJ1587}, {tPassStage::engines, SendJ1587Engines}};

}  // namespace

const tModule J1587_Module{.name = "j1587", .start = Start_Hooks, .pass = Pass_Hooks, .stop = CloseJ1587Port};
