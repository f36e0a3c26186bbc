/*
 * Starts the mcusim binary on this object's socket path and GPIO root, and gives a gateway the
 * environment that points at them.
 */
#include "tests/support/mcusim_process.h"

bool tMcuSimProcess::Start(const std::vector<std::string>& extra_args) {
  std::vector<std::string> args = {"--socket", SocketPath(), "--gpio", GpioRoot()};
  // Extra arguments follow the fixed ones, so the simulator reads them after its paths.
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  tChildProcess::Start(ZEL_MCUSIM_BIN, args, {});
  // Serving, or gone (bad usage): whichever comes first.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Returns true on the ready line, false at once if the process exits, and false when 10 s pass
  // with neither.
  while (std::chrono::steady_clock::now() < deadline) {
    if (WaitForOutput("mcusim: model", std::chrono::milliseconds(20))) return true;
    if (WaitForExit(std::chrono::milliseconds(0))) return false;
  }
  return false;
}

// The same two paths given to the simulator, so a gateway started with these entries reaches it.
std::vector<std::string> tMcuSimProcess::GatewayEnvironment() const {
  return {"ZEL_I2C=" + SocketPath(), "ZEL_GPIO_SYSFS=" + GpioRoot()};
}
