/*
 * Checks Watchdog_Service with a reboot condition registered through SetRebootCondition. Each test
 * resets process state on a manual clock, then lets 10 s periods pass. Each expiry prints its
 * count, and the fifth reboots only when the registered condition allows it. MayReboot reads a
 * file-level flag so that each test chooses the answer.
 */
#include "core/watchdog.h"

#include <gtest/gtest.h>

#include "core/clock.h"
#include "core/process_state.h"

using namespace std::chrono_literals;

namespace {

// The answer MayReboot gives the watchdog; SetUp sets it false and tests that expect a reboot set
// it true.
bool reboot_allowed = false;
bool MayReboot() { return reboot_allowed; }

struct WatchdogTest : testing::Test {
  void SetUp() override {
    ResetProcessState();  // the watchdog starts now, on the manual clock
    reboot_allowed = false;
    SetRebootCondition(MayReboot);
  }
  void TearDown() override { ResetProcessState(); }
  // Lets one 10 s period pass and runs one check.
  bool Expire(std::string& console) {
    clock.Advance(10s + 1ms);
    testing::internal::CaptureStdout();
    const bool reboot = Watchdog_Service();
    console = testing::internal::GetCapturedStdout();
    return reboot;
  }
  zel::tScopedManualClock clock;
};

}  // namespace

TEST_F(WatchdogTest, FifthExpiryRebootsWhereAllowed) {
  ResetProcessState();
  // Registered again after this reset, this time with reboots allowed, so the fifth expiry
  // reboots.
  SetRebootCondition(MayReboot);
  reboot_allowed = true;
  std::string console;
  clock.Advance(9s);
  EXPECT_FALSE(Watchdog_Service());
  for (int count = 0; count < 4; ++count) {
    EXPECT_FALSE(Expire(console));
    EXPECT_EQ(console, "\nN2K:  ******** WATCHDOG TIMER EXPIRED " + std::to_string(count) + " ********\n");
  }
  EXPECT_TRUE(Expire(console));
  EXPECT_EQ(console,
            "\nN2K:  ******** WATCHDOG TIMER EXPIRED 4 ********\n"
            "\nN2K:  ******** WATCHDOG REBOOT ********\n");
  // After the reboot the count starts again from 0.
  EXPECT_EQ(Watchdog_Count, 0);
}

TEST_F(WatchdogTest, KeepaliveRestartsTheCount) {
  reboot_allowed = true;
  std::string console;
  for (int i = 0; i < 4; ++i) Expire(console);
  Watchdog.Reset();  // what HEARTBEAT does
  Watchdog_Count = 0;
  EXPECT_FALSE(Expire(console));
  EXPECT_EQ(console, "\nN2K:  ******** WATCHDOG TIMER EXPIRED 0 ********\n");
}

TEST_F(WatchdogTest, NeverRebootsWhereNotAllowed) {
  // The first pass registers a condition that answers false; the second registers none after the
  // reset. In both passes the count runs to 7 with no reboot.
  for (const bool registered : {true, false}) {
    ResetProcessState();
    if (registered) SetRebootCondition(MayReboot);  // and it says no
    std::string console;
    for (int count = 0; count < 8; ++count) {
      EXPECT_FALSE(Expire(console));
      EXPECT_EQ(console, "\nN2K:  ******** WATCHDOG TIMER EXPIRED " + std::to_string(count) + " ********\n");
    }
  }
}
