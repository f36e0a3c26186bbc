/*
 * Starts the j1939sim binary and reports whether it came up.
 */
#include "tests/support/j1939sim_process.h"

#include <chrono>

bool tJ1939SimProcess::Start(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  tChildProcess::Start(ZEL_J1939SIM_BIN, args, env);
  // Running, or gone (bad usage): whichever comes first.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Polls the ready line for 20 ms and checks for exit without waiting, so early exit returns
  // false quickly; the 10 s deadline also yields false.
  while (std::chrono::steady_clock::now() < deadline) {
    if (WaitForOutput("j1939sim: running", std::chrono::milliseconds(20))) return true;
    if (WaitForExit(std::chrono::milliseconds(0))) return false;
  }
  return false;
}
