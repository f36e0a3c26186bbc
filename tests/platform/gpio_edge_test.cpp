/*
 * Checks tGpioEdgeWatcher against an emulated sysfs GPIO tree in a temporary directory that
 * ZEL_GPIO_SYSFS points to. The watcher sets the pin's direction to "in" and calls back once for
 * each falling edge written to the value file; with no tree, Ok() is false.
 */
#include "platform/gpio_edge.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <fstream>
#include <thread>

#include "platform/sysfs_gpio.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

using namespace std::chrono_literals;

namespace {

// std::ofstream truncates, so the file holds only the new level and a newline.
void WriteLevel(const std::string& path, const char* level) { std::ofstream(path) << level << "\n"; }

}  // namespace

TEST(GpioEdge, EmulatedRootDeliversEachFallingEdgeOnce) {
  tTempDir root;
  const std::array pins = {4};
  ASSERT_TRUE(MakeEmulatedGpioRoot(root.Path(), pins));
  tScopedEnv env("ZEL_GPIO_SYSFS", root.Path());
  std::atomic<int> edges{0};
  tGpioEdgeWatcher watcher(4, [&edges] { ++edges; });
  ASSERT_TRUE(watcher.Ok());
  EXPECT_EQ(root.Read("gpio4/direction"), "in");

  const std::string value = GpioValuePath(root.Path(), 4);
  for (int cycle = 1; cycle <= 3; ++cycle) {
    WriteLevel(value, "1");
    // The 20 ms pause gives a wrongly counted rising edge time to show up before the count is
    // checked.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(edges, cycle - 1) << "a rising edge is no edge";
    WriteLevel(value, "0");
    EXPECT_TRUE(WaitUntil([&] { return edges == cycle; }, 2s)) << "cycle " << cycle;
  }
  WriteLevel(value, "0");  // low again without going high
  // With the edge set to "none" after a repeated low, the count must stay at three.
  root.Write("gpio4/edge", "none");
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(edges, 3);
}

TEST(GpioEdge, NoRootNoWatch) {
  tScopedEnv env("ZEL_GPIO_SYSFS", "/nonexistent-gpio-root");
  tGpioEdgeWatcher watcher(4, [] {});
  EXPECT_FALSE(watcher.Ok());
}
