// What a scaled field can carry: its top codes mean not available, error and
// reserved; a value beyond them, or no number at all, is not available.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "n2k/n2k_field_range.h"

namespace {

TEST(FieldRange, ValuesBeyondTheFieldAreNotAvailable) {
  constexpr double NA = N2kDoubleNA;
  struct tCase {
    tN2kFieldRange field;
    double value;
    double expected;
  };
  const tCase cases[] = {
      {{16, false, 0.01}, 655.32, 655.32},  // 0xFFFC
      {{16, false, 0.01}, 655.33, NA},      // 0xFFFD reserved
      {{16, false, 0.01}, 800, NA},         // a thermocouple in 130312
      {{16, false, 0.01}, -0.01, NA},
      {{16, true, 0.004}, 131.056, 131.056},  // 0x7FFC
      {{16, true, 0.004}, 131.06, NA},
      {{16, true, 0.004}, -131.072, -131.072},  // 0x8000
      {{16, true, 0.004}, -131.076, NA},
      {{24, true, 1e-4}, 838.8604, 838.8604},
      {{24, true, 1e-4}, 838.861, NA},
      {{32, false, 0.1}, 429496729.2, 429496729.2},
      {{32, false, 0.1}, 429496729.3, NA},
      {{16, false, 0.01}, std::nan(""), NA},
      {{16, false, 0.01}, std::numeric_limits<double>::infinity(), NA},
      {{16, true, 0.01}, NA, NA},
      {{0, false, 0}, 1, NA},  // a format without a value field
  };
  for (const tCase& c : cases) EXPECT_EQ(N2kFieldValue(c.value, c.field), c.expected) << c.value;
}

}  // namespace
