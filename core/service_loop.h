#pragma once
// The single-threaded service loop and the shutdown that follows it.

#include "core/timer.h"

class tInterprocessServer;

// The loop's periodic work is paced by these, not by the pass rate.
struct tLoopTimers {
  tTimer dot{1'000'000'000};
  tTimer list_cleaning{60'000'000'000};
  tTimer j1939_request{201'000'000};
  tTimer j1939_auto_configuration{12'000'000'000};
  tTimer dfm{3'010'000'000};
  tTimer j1587{203'000'000};
  tTimer onenet_peers{251'000'000};
  tTimer onenet_device_print{30'000'000'000};
};

// Runs passes until RUN_PROGRAM is cleared.
void RunServiceLoop(tLoopTimers& timers);
// Stops the servers and returns the exit status (0).
int Shutdown(tInterprocessServer& command_port);
