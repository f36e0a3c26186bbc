#pragma once
// Runs the real zelgateway as a child process in a temporary home with an
// empty emulated CAN directory. Every port it serves is asked for as 0, so
// the kernel picks a free one; the runner reads the ports from the lines the
// gateway prints.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "command/interprocess_client.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

class tGatewayProcess : public tChildProcess {
 public:
  // How long a port accessor waits for its console line.
  static constexpr std::chrono::seconds Port_Patience{10};

  // The sample configuration's sensor slots: left out unless a test is about
  // them, so their messages do not mix into what other tests watch.
  enum class tSampleSlots { left_out, kept };

  // With the sample configuration (stream-server ports 0), or an empty home.
  explicit tGatewayProcess(bool with_config = true, tSampleSlots slots = tSampleSlots::left_out);

  tTempDir& Home() { return home_; }
  // The command port, from "N2K:  Command port <port>" (printed at start-up).
  uint16_t Port();
  // The stream-server ports, from "N2K:  TCP Server ports = ..." (printed
  // after START when server functions are on). 0 for a server that could not
  // be opened, or when the line did not come.
  uint16_t LinkPort() { return ServerPort(0); }
  uint16_t LogPort() { return ServerPort(1); }
  uint16_t N0183Port() { return ServerPort(2); }
  uint16_t RawPort() { return ServerPort(3); }
  uint16_t AsciiRawPort() { return ServerPort(4); }
  // Before Start: the link listens on this port, as a gateway coming back
  // where an earlier one listened.
  void SetLinkPort(uint16_t port) { link_port_ = port; }
  // The environment for tools that talk to the started gateway: its bus
  // directory and its command port (waited for).
  std::vector<std::string> Environment();
  // extra_env entries ("NAME=value") take the place of the runner's own: an
  // emulated MCU's ZEL_I2C and ZEL_GPIO_SYSFS (tMcuSimProcess) for example.
  void Start(const std::vector<std::string>& extra_env = {});
  // An emulated controller that is not made on first use ("can1"): its bus
  // directory, so the gateway finds it fitted.
  void AddBus(const std::string& name) const;
  // Before Start: the gateway runs as the last argument of this command
  // (a PID namespace of its own, for example).
  void SetLauncher(std::vector<std::string> launcher) { launcher_ = std::move(launcher); }

 private:
  uint16_t ServerPort(size_t index);
  // The numbers of the first line starting with `prefix`, split at " / ".
  std::vector<uint16_t> PrintedPorts(const std::string& prefix);

  tTempDir home_;
  tTempDir vcan_;
  uint16_t link_port_ = 0;
  std::vector<std::string> launcher_;
  std::optional<uint16_t> command_port_;
  std::optional<std::array<uint16_t, 5>> server_ports_;
};

// Connects client to the started gateway and sends START; true once the
// service loop runs.
bool ConnectAndStart(tGatewayProcess& gateway, tInterprocessClient& client);
