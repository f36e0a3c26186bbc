/*
 * Checks two startup services against fresh process state. ReadMcuTraceLevel reads the MCU serial
 * trace level from a file and prints what it set. Watchdog_Service counts 10 s periods without a
 * keepalive on a manual clock. The watchdog tests drive MCU's running and enabled flags, reset
 * both MCU and process state around each test, and capture stdout to match the console lines.
 */
#include "core/startup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/process_state.h"
#include "hw/mcu.h"

using namespace std::chrono_literals;

namespace {

// Writes file_text to a temporary file named after the process id, or writes no file for nullptr.
// It then reads the level with fresh process state and returns what was printed, removing the file
// first.
std::string TraceLevelLines(const char* file_text) {
  const auto path = std::filesystem::temp_directory_path() / ("zel-trace-" + std::to_string(::getpid()));
  if (file_text) std::ofstream(path) << file_text;
  ResetProcessState();
  testing::internal::CaptureStdout();
  ReadMcuTraceLevel(path.string());
  std::filesystem::remove(path);
  return testing::internal::GetCapturedStdout();
}

}  // namespace

TEST(TraceLevel, ClampedLenientAndOptional) {
  // 7 is held at 3, text without digits gives 0, only the first number of " 2 9" counts, and -4
  // passes through unchanged.
  EXPECT_EQ(TraceLevelLines("7\n"), "N2K:  MCU serial tracel level set to 3\n");
  EXPECT_EQ(mcu_serial_trace_level, 3);
  EXPECT_EQ(TraceLevelLines("letters"), "N2K:  MCU serial tracel level set to 0\n");
  EXPECT_EQ(TraceLevelLines(" 2 9"), "N2K:  MCU serial tracel level set to 2\n");
  EXPECT_EQ(TraceLevelLines("-4"), "N2K:  MCU serial tracel level set to -4\n");
  // An empty file and no file at all both leave the level unset.
  EXPECT_EQ(TraceLevelLines(""), "N2K:  MCU trace level not set\n");
  EXPECT_EQ(TraceLevelLines(nullptr), "N2K:  MCU trace level not set\n");
}

namespace {

struct WatchdogTest : testing::Test {
  void SetUp() override {
    ResetProcessState();  // the watchdog starts now, on the manual clock
    MCU.Reset();
  }
  void TearDown() override {
    MCU.Reset();
    ResetProcessState();
  }
  // Lets one 10 s period pass and runs one check.
  bool Expire(std::string& console) {
    // The extra millisecond is needed because a timer is ready only strictly after its delay.
    clock.Advance(10s + 1ms);
    testing::internal::CaptureStdout();
    const bool reboot = Watchdog_Service();
    console = testing::internal::GetCapturedStdout();
    return reboot;
  }
  zel::tScopedManualClock clock;
};

}  // namespace

TEST_F(WatchdogTest, FifthExpiryRebootsWithRunningMcu) {
  ResetProcessState();
  MCU.MCU_running = true;
  std::string console;
  // Nine seconds is still inside the first period, so nothing expires and nothing prints.
  clock.Advance(9s);
  EXPECT_FALSE(Watchdog_Service());
  for (int count = 0; count < 4; ++count) {
    EXPECT_FALSE(Expire(console));
    EXPECT_EQ(console, "\nN2K:  ******** WATCHDOG TIMER EXPIRED " + std::to_string(count) + " ********\n");
  }
  // The fifth expiry in a row prints count 4, then the reboot line, returns true and sets the
  // count back to 0.
  EXPECT_TRUE(Expire(console));
  EXPECT_EQ(console,
            "\nN2K:  ******** WATCHDOG TIMER EXPIRED 4 ********\n"
            "\nN2K:  ******** WATCHDOG REBOOT ********\n");
  EXPECT_EQ(Watchdog_Count, 0);
}

TEST_F(WatchdogTest, KeepaliveRestartsTheCount) {
  ResetProcessState();
  MCU.MCU_running = true;
  std::string console;
  for (int i = 0; i < 4; ++i) Expire(console);
  // Both the timer and the count must restart for the next expiry to print 0 again.
  Watchdog.Reset();  // what HEARTBEAT does
  Watchdog_Count = 0;
  EXPECT_FALSE(Expire(console));
  EXPECT_EQ(console, "\nN2K:  ******** WATCHDOG TIMER EXPIRED 0 ********\n");
}

TEST_F(WatchdogTest, TestModeNeverReboots) {
  ResetProcessState();
  MCU.MCU_running = true;  // test mode: running without the board
  // Running while not enabled keeps counting expiries past 4 without ever returning a reboot.
  MCU.MCU_enabled = false;
  std::string console;
  for (int count = 0; count < 8; ++count) {
    EXPECT_FALSE(Expire(console));
    EXPECT_EQ(console, "\nN2K:  ******** WATCHDOG TIMER EXPIRED " + std::to_string(count) + " ********\n");
  }
}
