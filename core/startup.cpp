#include "core/startup.h"

#include <chrono>
#include <string>
#include <thread>

#include "core/config.h"
#include "core/console.h"
#include "core/module.h"
#include "core/process_state.h"
#include "core/service_loop.h"
#include "core/watchdog.h"
#include "platform/paths.h"

namespace {

// Waits for the front end's start command. An exit request (or a signal) ends
// the wait too, so a gateway that was never started can still be stopped; a
// failed boot does not wait at all.
bool WaitForStart() {
  if (!RUN_PROGRAM) return false;
  PrintLine("N2K:  Waiting for START command");
  while (!START_PROGRAM) {
    if (!RUN_PROGRAM) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  return true;
}

void LoadConfiguration() {
  PrintLine("N2K:  Loading configuration");
  configuration.Load(HomeFile("ZELConfig.xml").c_str());
  std::string model = configuration.GetText("ZEL/device/model");
  if (model.empty()) model = "NOT FOUND";
  PrintLine("N2K:  Configuration loaded.  Model = " + model);
}

}  // namespace

int ZEL_Main() {
  PrintLine("N2K: ---------------------------------------------------------------------");
  RunStartStage(tStartStage::boot);
  if (!WaitForStart()) return Shutdown();
  Watchdog.Reset();
  LoadConfiguration();
  for (int stage = static_cast<int>(tStartStage::configure); stage < Start_Stage_Count; ++stage) {
    RunStartStage(static_cast<tStartStage>(stage));
  }
  PrintLine("");
  PrintLine("N2K:  Initialization Complete");
  PrintLine(std::string(70, '='));
  RunServiceLoop();
  return Shutdown();
}
