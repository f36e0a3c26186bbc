/*
 * Starts the gateway binary in a temporary home with a copy of the sample configuration, edited so
 * that each stream-server port is 0 and, by default, without the sensor slots. The kernel then
 * picks the ports, and the accessors read them from the gateway's console lines. They wait and
 * parse only on first success and cache the result. Start builds the environment, test entries
 * first, and can wrap the binary in a launcher command.
 */
#include "tests/support/gateway_process.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// The gateway's own environment: every port left to the kernel.
std::vector<std::string> BaseEnvironment(const tTempDir& home, const tTempDir& vcan) {
  return {
      "ZEL_VCAN_DIR=" + vcan.Path(),
      // No board here, and the tests must not find a real one either.
      "ZEL_GPIO_SYSFS=" + home.File("no-gpio"),
      "ZEL_I2C=" + home.File("no-i2c"),
      "ZEL_SERIAL=" + home.File("no-serial"),
  };
}

}  // namespace

tGatewayProcess::tGatewayProcess(bool with_config, tSampleSlots slots) {
  if (!with_config) return;
  std::ifstream sample(ZEL_EXAMPLES_DIR "/ZELConfig.xml");
  std::string config((std::istreambuf_iterator<char>(sample)), std::istreambuf_iterator<char>());
  // The trailing '<' matches only the whole number: "<LOG_TCP>10130<" becomes "<LOG_TCP>0<"; a
  // setting missing from the sample or holding another value is left as it is.
  for (const char* text : {"<LOG_TCP>10130<", "<N0183_TCP>10110<", "<RAW_TCP>10120<", "<ASCIIRAW_TCP>10121<"}) {
    const size_t at = config.find(text);
    if (at == std::string::npos) continue;
    const std::string key = std::string(text).substr(0, std::string(text).find('>') + 1);
    config.replace(at, std::strlen(text), key + "0<");
  }
  const size_t begin = config.find("<slots>");
  const size_t end = config.find("</slots>");
  // Removes from the first <slots> through the end of the first </slots>, only when both tags are
  // present.
  if (slots == tSampleSlots::left_out && begin != std::string::npos && end != std::string::npos) {
    config.erase(begin, end + std::strlen("</slots>") - begin);
  }
  home_.Write("ZELConfig.xml", config);
}

uint16_t tGatewayProcess::Port() {
  // A failed read is not cached, so a later call waits for the line again.
  if (!command_port_) {
    const std::vector<uint16_t> ports = PrintedPorts("N2K:  Command port ");
    if (ports.size() != 1) return 0;
    command_port_ = ports[0];
  }
  return *command_port_;
}

uint16_t tGatewayProcess::ServerPort(size_t index) {
  if (!server_ports_) {
    const std::vector<uint16_t> ports = PrintedPorts("N2K:  TCP Server ports = ");
    // Anything but exactly five numbers gives 0 and is not cached; index must be below 5.
    if (ports.size() != 5) return 0;
    server_ports_.emplace();
    std::copy(ports.begin(), ports.end(), server_ports_->begin());
  }
  return (*server_ports_)[index];
}

std::vector<uint16_t> tGatewayProcess::PrintedPorts(const std::string& prefix) {
  const auto at = WaitForOutput(prefix, Port_Patience);
  if (!at) return {};
  // The newline search starts at the prefix, so it ends that same line.
  const auto end = WaitForOutput("\n", Port_Patience, *at);
  if (!end) return {};
  const std::string line = Stdout().substr(*at + prefix.size(), *end - *at - prefix.size());
  std::vector<uint16_t> ports;
  // Pieces are split at " / ": "4001 / 0 / 4003" gives 4001, 0, 4003; after the last piece from
  // passes the end and the loop stops. An empty or non-numeric piece makes std::stoul throw.
  for (size_t from = 0; from <= line.size();) {
    const size_t stop = std::min(line.find(" / ", from), line.size());
    ports.push_back(static_cast<uint16_t>(std::stoul(line.substr(from, stop - from))));
    from = stop + 3;
  }
  return ports;
}

std::vector<std::string> tGatewayProcess::Environment() {
  std::vector<std::string> env = BaseEnvironment(home_, vcan_);
  // Only once started, and Port() may wait up to Port_Patience for the command-port line.
  if (Started()) env.push_back("ZEL_INTERPROCESS_PORT=" + std::to_string(Port()));
  return env;
}

void tGatewayProcess::AddBus(const std::string& name) const { std::filesystem::create_directories(vcan_.File(name)); }

void tGatewayProcess::Start(const std::vector<std::string>& extra_env) {
  // First, so they win: the gateway reads the first entry of a name.
  std::vector<std::string> env = extra_env;
  const std::vector<std::string> base = BaseEnvironment(home_, vcan_);
  env.insert(env.end(), base.begin(), base.end());
  // Port 0 lets the kernel choose; Port() later reads the number the gateway prints.
  env.push_back("ZEL_INTERPROCESS_PORT=0");
  env.push_back("ZEL_LINK_PORT=" + std::to_string(link_port_));
  if (launcher_.empty()) {
    tChildProcess::Start(ZEL_GATEWAY_BIN, {"--home", home_.Path()}, env);
    return;
  }
  // The launcher's first word is the program; its remaining words come first, then the gateway
  // binary and its arguments.
  std::vector<std::string> args(launcher_.begin() + 1, launcher_.end());
  args.insert(args.end(), {ZEL_GATEWAY_BIN, "--home", home_.Path()});
  tChildProcess::Start(launcher_.front(), args, env);
}

bool ConnectAndStart(tGatewayProcess& gateway, tInterprocessClient& client) {
  using namespace std::chrono_literals;
  // Each step has its own limit: 10 s to connect, 5 s for the send, 10 s for the service-loop
  // line; the send's result is not checked.
  if (!client.Connect(gateway.Port(), 10s)) return false;
  client.Send("START", "", 5s);
  return gateway.WaitForOutput("N2K:  Starting service loop\n", 10s).has_value();
}
