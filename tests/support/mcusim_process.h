#pragma once
// Runs the simulated MCU (mcusim) for a gateway under test: its socket and
// emulated GPIO root in a directory of their own. Start the simulator first,
// then the gateway with GatewayEnvironment().

#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

class tMcuSimProcess : public tChildProcess {
 public:
  // extra_args: --model, --firmware, --scenario, --cycle-ms. True once it
  // serves; false when it did not start (its exit status and stderr tell).
  bool Start(const std::vector<std::string>& extra_args = {});
  std::string SocketPath() const { return dir_.File("mcu.sock"); }
  std::string GpioRoot() const { return dir_.File("gpio"); }
  const tTempDir& Dir() const { return dir_; }
  // ZEL_I2C and ZEL_GPIO_SYSFS pointing at the simulator, for tGatewayProcess::Start.
  std::vector<std::string> GatewayEnvironment() const;

 private:
  tTempDir dir_;
};
