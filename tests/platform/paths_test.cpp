/*
 * Checks EnvPort, which reads a port number from an environment variable with a default, and
 * HasDotDotComponent, which tells whether a path has a ".." component.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(EnvPort, NumbersOnlyAndZeroForAnyFreePort) {
  const struct {
    const char* value;  // nullptr: unset
    uint16_t expected;
    bool complains;
  } cases[] = {
      {nullptr, 2047, false}, {"", 2047, false},     {"12345", 12345, false}, {"0", 0, false},
      {"65535", 65535, false}, {"65536", 2047, true}, {"12x", 2047, true},     {"-1", 2047, true},
  };
  for (const auto& c : cases) {
    if (c.value) {
      ::setenv("ZEL_TEST_PORT", c.value, 1);
    } else {
      ::unsetenv("ZEL_TEST_PORT");
    }
    // stderr is captured so the test can check whether a complaint was printed.
    testing::internal::CaptureStderr();
    EXPECT_EQ(EnvPort("ZEL_TEST_PORT", 2047), c.expected) << (c.value ? c.value : "unset");
    EXPECT_EQ(!testing::internal::GetCapturedStderr().empty(), c.complains) << (c.value ? c.value : "unset");
  }
  ::unsetenv("ZEL_TEST_PORT");
}

TEST(HasDotDotComponent, OnlyWholeComponentsCount) {
  const struct {
    const char* path;
    bool climbs;
  } cases[] = {
      {"/media/usb/N2Klogs/a.log", false},
      {"a..b", false},
      {"/media/usb/N2Klogs/.../x", false},
      {"./a/.hidden..", false},
      {"", false},
      {"/media/usb/N2Klogs/../../etc/x", true},
      {"../x", true},
      {"a/../b", true},
      {"..", true},
      {"/media/usb/N2Klogs/..", true},
      {"a//..//b", true},
  };
  for (const auto& c : cases) EXPECT_EQ(HasDotDotComponent(c.path), c.climbs) << c.path;
}
