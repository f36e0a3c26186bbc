// The gateway with the simulated MCU: the emulated I2C bus and GPIO lines.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>

#include "command/interprocess_client.h"
#include "tests/support/gateway_process.h"
#include "tests/support/mcusim_process.h"

using namespace std::chrono_literals;

namespace {

constexpr auto Patience = 10s;

std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

TEST(McuLink, TheGatewayIdentifiesTheSimulatorAndConfiguresIt) {
  tMcuSimProcess simulator;
  ASSERT_TRUE(simulator.Start({"--model", "0x21", "--firmware", "133", "--cycle-ms", "50"}));
  tGatewayProcess gateway;
  gateway.Home().Write("mcu_trace", "2\n");
  gateway.Start(simulator.GatewayEnvironment());
  EXPECT_TRUE(gateway.WaitForOutput("N2K:  MCU Hardware model number = 3 Firmware Version = 133\n", Patience))
      << gateway.Stdout();
  EXPECT_TRUE(simulator.WaitForOutput("MCU reset\n", Patience)) << "the gateway pulsed the reset line";

  tInterprocessClient client;
  ASSERT_TRUE(ConnectAndStart(gateway, client));
  EXPECT_TRUE(simulator.WaitForOutput("trace level 2\n", Patience)) << "no configuration pass came";
  const std::string started = gateway.Stdout();
  EXPECT_NE(started.find("N2K:  MCU Communication thread started\n"), std::string::npos);
  EXPECT_NE(started.find("N2K:  MCU is up and running\n"), std::string::npos);
  EXPECT_EQ(started.find("TESTING WITHOUT HARDWARE"), std::string::npos);
  EXPECT_EQ(simulator.Stdout().find("(configuration line low)"), std::string::npos);
  // The sample configuration terminates neither bus; the green LED is lit.
  const tTempDir& sim = simulator.Dir();
  EXPECT_EQ(sim.Read("gpio/gpio13/value"), "0");
  EXPECT_EQ(sim.Read("gpio/gpio18/value"), "1");
  EXPECT_EQ(sim.Read("gpio/gpio4/edge"), "falling");

  const auto reply = client.Send("MODEL", "", Patience);
  ASSERT_TRUE(reply.has_value());
  EXPECT_TRUE(reply->ack);

  client.Send("EXIT", "", Patience);
  EXPECT_EQ(gateway.WaitForExit(Patience), 0);
  EXPECT_EQ(gateway.Stdout().find("N2K:  MCU BUSY timeout"), std::string::npos) << "the busy edges came";
  EXPECT_EQ(FilesIn(sim.Path()), (std::vector<std::string>{"gpio", "mcu.sock"})) << "the gateway's socket is gone";
  simulator.Signal(SIGTERM);
  EXPECT_EQ(simulator.WaitForExit(Patience), 0);
  EXPECT_EQ(FilesIn(sim.Path()), std::vector<std::string>{"gpio"});
}

// Without keepalives the watchdog expires; with an MCU that is only
// emulated it must print its lines and never reboot. The gateway runs in a
// PID namespace of its own, so even a reboot call could not reach the machine.
TEST(McuLink, TheWatchdogNeverRebootsWithTheEmulatedMcu) {
  if (!std::filesystem::exists("/usr/bin/unshare")) GTEST_SKIP() << "unshare (util-linux) is not installed";
  tMcuSimProcess simulator;
  ASSERT_TRUE(simulator.Start());
  tGatewayProcess gateway;
  gateway.SetLauncher({"/usr/bin/unshare", "--pid", "--fork", "--kill-child"});
  gateway.Start(simulator.GatewayEnvironment());
  tInterprocessClient client;
  ASSERT_TRUE(ConnectAndStart(gateway, client));
  ASSERT_NE(gateway.Stdout().find("N2K:  MCU is up and running\n"), std::string::npos) << "a running MCU";
  EXPECT_TRUE(gateway.WaitForOutput("N2K:  ******** WATCHDOG TIMER EXPIRED 4 ********\n", 70s));
  EXPECT_FALSE(gateway.WaitForOutput("WATCHDOG REBOOT", 2s)) << gateway.Stdout();
  EXPECT_FALSE(gateway.WaitForExit(0ms).has_value()) << "still running";
}
