#include "core/service_loop.h"

#include <iostream>
#include <thread>

#include "core/loop_tasks.h"
#include "core/module.h"
#include "core/process_state.h"
#include "core/timer.h"
#include "core/watchdog.h"
#include "platform/system.h"
#include "platform/wait.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr auto Reboot_Pause = std::chrono::seconds(40);

struct tLoopTimers {
  tTimer dot{std::chrono::seconds(1)};
  tTimer list_cleaning{std::chrono::seconds(60)};
};

// Sleeps until the next tick, or until input but not before the hold-off.
// Returns the start of the pass about to run; busy tells whether input woke
// the last wait.
SteadyClock::time_point WaitForNextPass(SteadyClock::time_point last_start, bool& busy) {
  tWaitSet sources;
  sources.Add(LoopTasks.Descriptor());
  AddWaitSources(sources);
  const auto tick = last_start + Loop_Pass_Interval;
  const auto earliest = last_start + Loop_Input_Holdoff;
  // While input keeps coming it is sure to be there after the hold-off:
  // sleeping that out first spares a wake-up per pass.
  const bool slept = busy;
  if (slept) std::this_thread::sleep_until(earliest);
  const auto now = SteadyClock::now();
  busy = now < tick && sources.Wait(tick - now);
  if (busy && !slept) std::this_thread::sleep_until(earliest);
  return SteadyClock::now();
}

void ServicePass(tLoopTimers& timers) {
  if (Watchdog_Service()) {
    std::this_thread::sleep_for(Reboot_Pause);
    RebootComputer();
  }
  RunPassStage(tPassStage::timers);
  if (timers.dot.ReadyReset()) std::cout << "." << std::flush;
  RunPassStage(tPassStage::network);
  RunPassStage(tPassStage::serial);
  if (SOFT_STOP) return;
  if (BUS_ENABLED) {
    N2K_OPERATING = true;
    RunPassStage(tPassStage::buses);
  }
  RunPassStage(tPassStage::engines);
  if (timers.list_cleaning.ReadyReset()) RunPassStage(tPassStage::clean);
}

}  // namespace

void RunServiceLoop() {
  tLoopTimers timers;
  auto pass_start = SteadyClock::now();
  bool busy = false;
  while (RUN_PROGRAM) {
    std::cout << "N2K:  Starting service loop" << std::endl;
    SERVICE_LOOP_RUNNING = true;
    LoopTasks.Open();
    for (;;) {
      // Commands posted while the loop waited run first: they woke it.
      LoopTasks.RunPending();
      if (PROGRAM_RESET) {
        std::cout << "N2K:  RESET received" << std::endl;
        N2K_OPERATING = false;
        // Acted on: a reset that keeps the process running must not repeat.
        if (RUN_PROGRAM) PROGRAM_RESET = false;
        break;
      }
      ServicePass(timers);
      std::cout.flush();
      pass_start = WaitForNextPass(pass_start, busy);
    }
  }
}

int Shutdown() {
  LoopTasks.Close();
  RunStopHooks();
  const int status = EXIT_STATUS;
  if (status == 0) std::cout << "N2K:  Normal Program Exit" << std::endl;
  return status;
}
