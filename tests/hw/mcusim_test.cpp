// The simulated MCU, spoken to as the gateway does: the emulated I2C bus and
// the emulated busy line.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>

#include "hw/board_lines.h"
#include "platform/gpio_edge.h"
#include "platform/i2c.h"
#include "tests/support/mcusim_process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/wait_until.h"

using namespace std::chrono_literals;
using tBytes = std::vector<uint8_t>;

namespace {

struct McuSim : testing::Test {
  // Starts the simulator with a scenario and takes its MCU out of reset.
  void Start(const std::string& scenario) {
    // The simulator runs with 20 ms cycles. Writing 1 to gpio6 takes its MCU out of reset, and the
    // test waits for its "MCU reset" line before opening the bus.
    sim.Dir().Write("scenario", scenario);
    ASSERT_TRUE(sim.Start({"--scenario", sim.Dir().File("scenario"), "--cycle-ms", "20"}));
    sim.Dir().Write("gpio/gpio6/value", "1\n");
    ASSERT_TRUE(sim.WaitForOutput("MCU reset\n", 5s));
    bus = MakeI2CBus(sim.SocketPath());
    // Only address 0x29 is accepted, and 0x30 is refused at the end of the first test.
    ASSERT_TRUE(bus->Open(sim.SocketPath(), 0x29));
  }
  // One request and the reply of a read of n bytes.
  tBytes Ask(const tBytes& request, size_t n) {
    EXPECT_TRUE(bus->Write(request.data(), request.size()));
    tBytes reply(n);
    // A negative count from Read is clamped to 0, and the reply is shrunk to the bytes actually
    // read.
    reply.resize(static_cast<size_t>(std::max(0, bus->Read(reply.data(), n))));
    return reply;
  }
  tMcuSimProcess sim;
  std::unique_ptr<tI2CBus> bus;
};

float AnalogValue(const tBytes& reply) {
  // Bytes 1 to 4 hold the float's bits, most significant first, and byte 5 holds the fault.
  return std::bit_cast<float>(static_cast<uint32_t>(reply[1] << 24 | reply[2] << 16 | reply[3] << 8 | reply[4]));
}

}  // namespace

TEST_F(McuSim, AnswersAsTheMcuWithTheScenariosValues) {
  // TP 0 is a constant 12.5 with fault 3, TP 1 a toggling switch, and TP 2 a constant NaN.
  Start("# a test\ntp 0 voltage const 12.5\nfault 0 3\ntp 1 switch toggle 1000 1000\ntp 2 thermocouple const nan\n");
  EXPECT_EQ(Ask({0x00}, 1), tBytes{0x12});
  EXPECT_EQ(Ask({0x04}, 1), tBytes{120});
  const tBytes analog = Ask({0x03, 0}, 6);
  ASSERT_EQ(analog.size(), 6u);
  EXPECT_EQ(AnalogValue(analog), 12.5F);
  EXPECT_EQ(analog[5], 3);
  EXPECT_EQ(Ask({0x03, 1}, 6), (tBytes{0, 0, 1, 0, 0, 0})) << "a switch: fault in byte 1, state in byte 2";
  EXPECT_TRUE(std::isnan(AnalogValue(Ask({0x03, 2}, 6))));

  // A relay: configured, switched, read back, printed once per change.
  EXPECT_TRUE(bus->Write(tBytes{0x01, 9, 6, 0, 0}.data(), 5));
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(bus->Write(tBytes{0x02, 9, 0, 1}.data(), 4));
  EXPECT_EQ(Ask({0x03, 9}, 6)[2], 1);
  EXPECT_TRUE(bus->Write(tBytes{0x05, 1}.data(), 2));
  EXPECT_TRUE(sim.WaitForOutput("trace level 1\n", 5s));
  EXPECT_NE(sim.Stdout().find("config TP 9 type 6 data 0x0000 (configuration line low)\nrelay TP 9 ON\ntrace level"),
            std::string::npos)
      << sim.Stdout();

  // What no MCU accepts is refused, and reads nothing.
  EXPECT_FALSE(bus->Write(tBytes{0x03, 16}.data(), 2)) << "TP out of range";
  EXPECT_FALSE(bus->Write(tBytes{0x7F}.data(), 1));
  uint8_t byte = 0;
  EXPECT_EQ(bus->Read(&byte, 1), 0);
  EXPECT_FALSE(bus->Open(sim.SocketPath(), 0x30)) << "another address";
}

TEST_F(McuSim, EndsEachCycleWithAFallingBusyEdge) {
  Start("");
  tScopedEnv gpio("ZEL_GPIO_SYSFS", sim.GpioRoot());
  std::atomic<int> edges{0};
  // The watcher counts edges on MCU_BUSY_PIN in the simulator's GPIO root. Five edges at 20 ms
  // cycles fit well inside 5 s.
  tGpioEdgeWatcher watcher(MCU_BUSY_PIN, [&edges] { ++edges; });
  ASSERT_TRUE(watcher.Ok());
  EXPECT_TRUE(WaitUntil([&] { return edges >= 5; }, 5s));
}

TEST(McuSimScenario, BadLinesAreNamed) {
  const std::pair<const char*, const char*> cases[] = {
      {"tp 16 voltage const 1", "line 1: TP index must be 0-15"},
      {"\ntp 1 volts const 1", "line 2: unknown kind 'volts'"},
      {"tp 1 voltage ramp 1 2", "line 1: ramp needs A B SECONDS"},
      {"tp 1 voltage ramp 1 2 0", "line 1: SECONDS must be above 0"},
      {"tp 1 voltage toggle 5", "line 1: toggle is for switch inputs"},
      {"tp 1 switch pulses 1 when 2", "line 1: pulses needs 'while M'"},
      {"tp 1 switch pulses 1 while 2 and 3", "line 1: pulses takes 'while M [or K]'"},
      {"tp 1 voltage const 1 2", "line 1: more words than the statement takes"},
      {"fault 1 256", "line 1: fault needs a TP index 0-15 and a code 0-255"},
      {"relay 1 on", "line 1: unknown statement 'relay'"},
  };
  for (const auto& [text, message] : cases) {
    tMcuSimProcess sim;
    sim.Dir().Write("scenario", text);
    EXPECT_FALSE(sim.Start({"--scenario", sim.Dir().File("scenario")}));
    EXPECT_EQ(sim.WaitForExit(5s), 2);
    EXPECT_NE(sim.Stderr().find(message), std::string::npos) << text << ": " << sim.Stderr();
  }
}
