#include "core/service_loop.h"

#include <chrono>
#include <iostream>
#include <thread>

#include "bridge/bridge_hub.h"
#include "bridge/stream_servers.h"
#include "command/interprocess_server.h"
#include "core/loop_tasks.h"
#include "core/process_state.h"
#include "core/startup.h"
#include "hw/mcu.h"
#include "bridge/side/nodes.h"
#include "platform/system.h"

namespace {

constexpr auto Loop_Pass_Sleep = std::chrono::milliseconds(10);
constexpr auto Reboot_Pause = std::chrono::seconds(40);

void ServicePass(tLoopTimers& timers) {
  std::cout.flush();
  std::this_thread::sleep_for(Loop_Pass_Sleep);
  if (Watchdog_Service()) {
    std::this_thread::sleep_for(Reboot_Pause);
    RebootComputer();
  }
  if (timers.dot.ReadyReset()) std::cout << "." << std::flush;
  if (SOFT_STOP) return;
  if (BUS_ENABLED) {
    N2K_OPERATING = true;
    NMEA2000_CAN->ParseMessages();
    NMEA2000_BR->ParseMessages();
    Bridge_Hub.ProcessIncomingMessages();
  }
  if (timers.list_cleaning.ReadyReset()) {
    NMEA2000_CAN->PGNs.Clean_PGNList();
    NMEA2000_BR->PGNs.Clean_PGNList();
  }
}

}  // namespace

bool Watchdog_Service() {
  if (!Watchdog.Ready()) return false;
  std::cout << "\nN2K:  ******** WATCHDOG TIMER EXPIRED " << Watchdog_Count << " ********" << std::endl;
  Watchdog.Reset();
  // Test mode counts as running but must never restart the machine.
  if (++Watchdog_Count > 4 && MCU.MCU_running && MCU.MCU_enabled) {
    Watchdog_Count = 0;
    std::cout << "\nN2K:  ******** WATCHDOG REBOOT ********" << std::endl;
    return true;
  }
  return false;
}

void RunServiceLoop(tLoopTimers& timers) {
  while (RUN_PROGRAM) {
    std::cout << "N2K:  Starting service loop" << std::endl;
    SERVICE_LOOP_RUNNING = true;
    LoopTasks.Open();
    for (;;) {
      LoopTasks.RunPending();
      if (PROGRAM_RESET) {
        std::cout << "N2K:  RESET received" << std::endl;
        N2K_OPERATING = false;
        // Acted on: a reset that keeps the process running must not repeat.
        if (RUN_PROGRAM) PROGRAM_RESET = false;
        break;
      }
      ServicePass(timers);
    }
  }
}

int Shutdown(tInterprocessServer& command_port) {
  LoopTasks.Close();
  command_port.Stop();
  StopNetworkServers();
  std::cout << "N2K:  Normal Program Exit" << std::endl;
  return 0;
}
