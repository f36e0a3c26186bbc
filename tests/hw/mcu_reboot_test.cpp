// With the emulated MCU the watchdog must never reboot the machine the
// gateway runs on: tests and people run it as root.
#include <gtest/gtest.h>

#include "core/clock.h"
#include "core/process_state.h"
#include "core/watchdog.h"
#include "hw/mcu.h"
#include "tests/hw/fake_mcu_bus.h"
#include "tests/support/datagram_server.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

using namespace std::chrono_literals;

namespace {

// Five expiries without a keepalive: whether the last one asked for a reboot.
bool FifthExpiryReboots(zel::tManualClock& clock, std::string& console) {
  // Process state is reset and the reboot condition set again on each call, so earlier expiries in
  // the same test do not carry over.
  ResetProcessState();
  SetRebootCondition(McuAllowsReboot);
  bool reboot = false;
  testing::internal::CaptureStdout();
  for (int expiry = 0; expiry < 5; ++expiry) {
    // Each step is just over 10 s, so each Watchdog_Service call sees one more expiry. The result
    // is true if any of the five calls returned true.
    clock.Advance(10s + 1ms);
    reboot = Watchdog_Service() || reboot;
  }
  console = testing::internal::GetCapturedStdout();
  return reboot;
}

struct McuWatchdog : testing::Test {
  void TearDown() override {
    ResetProcessState();
    MCU.Reset();
  }
  zel::tScopedManualClock clock;
  // Points GPIO at a path that does not exist, so no real line is touched.
  tScopedEnv no_gpio{"ZEL_GPIO_SYSFS", "/nonexistent-gpio-root"};
};

}  // namespace

TEST_F(McuWatchdog, NeverWithTheEmulatedMcu) {
  tTempDir dir;
  // The datagram server answers as an MCU with model byte 0x12 and firmware 120, and ZEL_I2C sends
  // the bus to its socket.
  tDatagramServer simulator(dir.File("mcu.sock"), MinimalMcu(0x12, 120));
  tScopedEnv i2c("ZEL_I2C", dir.File("mcu.sock"));
  MCU.Reset();
  testing::internal::CaptureStdout();
  ASSERT_TRUE(MCU.Start());
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(MCU.MCU_running && MCU.MCU_enabled) << "a running MCU, not test mode";

  std::string console;
  EXPECT_FALSE(FifthExpiryReboots(clock, console));
  EXPECT_NE(console.find("WATCHDOG TIMER EXPIRED 4"), std::string::npos) << "it prints its lines";
  EXPECT_EQ(console.find("WATCHDOG REBOOT"), std::string::npos);
}

TEST_F(McuWatchdog, OnlyOnTheBoardsOwnBus) {
  MCU.Reset();
  auto owned = std::make_unique<tFakeMcuBus>();
  tFakeMcuBus* bus = owned.get();
  MCU.SetBus(std::move(owned));
  testing::internal::CaptureStdout();
  ASSERT_TRUE(MCU.Start());
  testing::internal::GetCapturedStdout();
  std::string console;
  EXPECT_FALSE(FifthExpiryReboots(clock, console)) << "a bus that is not the board's";
  // With the fake reporting itself as the board's bus and the MCU running, the fifth expiry does
  // ask for a reboot.
  bus->board = true;
  EXPECT_TRUE(FifthExpiryReboots(clock, console)) << "the board: the check can fail";
  MCU.MCU_enabled = false;  // test mode, or STOPMCU
  EXPECT_FALSE(FifthExpiryReboots(clock, console));
}
