/*
 * Checks the board GPIO lines against a sysfs root chosen through ZEL_GPIO_SYSFS. With a root that
 * does not exist, CreateBoardLines leaves Board_Lines null and the LED and termination calls still
 * run. With an emulated root, the listed pins end up as outputs at 0 and gpio18 at 1. The second
 * test moves a manual clock to show that a flash restarts the LED's timer, and that
 * Check_LED_Timeouts writes only when a state changes.
 */
#include "hw/board_lines.h"

#include <gtest/gtest.h>

#include "core/clock.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

using namespace std::chrono_literals;

TEST(BoardLines, SetUpInOrderAndOnlyWhereTheRootIs) {
  {
    tScopedEnv env("ZEL_GPIO_SYSFS", "/nonexistent-gpio-root");
    CreateBoardLines();
    EXPECT_FALSE(Board_Lines);
    FlashCanLed();  // nothing to drive, nothing happens
    // Termination and the timeout check are also called with Board_Lines null, and must simply
    // return.
    SetBusTermination(true, true);
    Check_LED_Timeouts();
  }
  tTempDir gpio;
  ASSERT_TRUE(MakeEmulatedGpioRoot(gpio.Path(), Board_Pins));
  tScopedEnv env("ZEL_GPIO_SYSFS", gpio.Path());
  CreateBoardLines();
  ASSERT_TRUE(Board_Lines);
  for (const int pin : {MCU_RSTN_PIN, TERM_N2K1_PIN, MCU_CFGN_PIN, LED_BLUE_PIN}) {
    EXPECT_EQ(gpio.Read("gpio" + std::to_string(pin) + "/direction"), "out") << pin;
    EXPECT_EQ(gpio.Read("gpio" + std::to_string(pin) + "/value"), "0") << pin;
  }
  EXPECT_EQ(gpio.Read("gpio18/value"), "1") << "green: lit while the program runs";
  // The expectations show the first argument drives gpio13 and the second drives gpio26.
  SetBusTermination(true, false);
  EXPECT_EQ(gpio.Read("gpio13/value"), "1");
  EXPECT_EQ(gpio.Read("gpio26/value"), "0");
  DestroyBoardLines();
}

TEST(BoardLines, AFlashRestartsTheTimerAndWritesOnlyOnAChange) {
  zel::tScopedManualClock clock;
  tTempDir gpio;
  ASSERT_TRUE(MakeEmulatedGpioRoot(gpio.Path(), Board_Pins));
  tScopedEnv env("ZEL_GPIO_SYSFS", gpio.Path());
  CreateBoardLines();
  ASSERT_TRUE(Board_Lines);

  FlashCanLed();
  EXPECT_EQ(gpio.Read("gpio21/value"), "1");
  gpio.Write("gpio21/value", "x");  // shows whether the file is written again
  clock.Advance(20ms);
  FlashCanLed();
  clock.Advance(20ms);
  Check_LED_Timeouts();
  EXPECT_EQ(gpio.Read("gpio21/value"), "x") << "still lit: the second frame restarted the 25 ms";
  // Trace: lit at 0 ms, flashed again at 20 ms, checked at 40 ms (20 ms after the restart, so
  // still x), then at 46 ms (26 ms after it, past 25), so it reads 0.
  clock.Advance(6ms);
  Check_LED_Timeouts();
  EXPECT_EQ(gpio.Read("gpio21/value"), "0");

  FlashStreamLed();
  // At 40 ms the yellow LED is inside its 50 ms and stays 1; at 51 ms it has run out and is
  // cleared.
  clock.Advance(40ms);
  Check_LED_Timeouts();
  EXPECT_EQ(gpio.Read("gpio23/value"), "1") << "yellow flashes 50 ms";
  clock.Advance(11ms);
  Check_LED_Timeouts();
  EXPECT_EQ(gpio.Read("gpio23/value"), "0");

  FlashCanLed();
  // BlueLedOff clears gpio21 at once, while the CAN flash is still running.
  BlueLedOff();
  EXPECT_EQ(gpio.Read("gpio21/value"), "0");
  DestroyBoardLines();
}
