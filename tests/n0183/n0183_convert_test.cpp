// Time and position fields, true/magnetic arithmetic and the completion of
// a bearing from its other side and the variation.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "n0183/n0183_convert.h"
#include "n0183/n0183_values.h"

namespace {
// NA passes through the conversions unchanged and marks a missing result.
constexpr double NA = N2kDoubleNA;
constexpr double Deg = DegToRad;
}  // namespace

// The hhmmss.ss form is turned into seconds of the day. For example, 123456.5 gives 12·3600 +
// 34·60 + 56.5 = 45296.5, and 100.25 is one minute and 0.25 s, giving 60.25.
TEST(N0183Convert, FromGPStime) {
  struct {
    double hhmmss, seconds;
  } const cases[] = {
      {123456.5, 45296.5}, {0, 0}, {235959, 86399}, {100.25, 60.25}, {NA, NA},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(Convert_from_N0183_GPStime(c.hhmmss), c.seconds) << c.hhmmss;
}

// The output always has two decimals, and the case list shows rounding happens before splitting.
// So 59.999 rounds to 60.00 and carries into the minute, giving "000100.00". Zero, negative, NA
// and non-finite inputs all give an empty text.
TEST(N0183Convert, ToGPStime) {
  struct {
    double seconds;
    const char* text;
  } const cases[] = {
      {45296.5, "123456.50"},
      {3660, "010100.00"},  // split as floats this came out as 010060.00
      {60, "000100.00"},
      {59.999, "000100.00"},
      {0.01, "000000.01"},
      {86399.99, "235959.99"},
      {0, ""},
      {-1, ""},
      {NA, ""},
      {1e300, ""},
      {std::numeric_limits<double>::infinity(), ""},
      {std::numeric_limits<double>::quiet_NaN(), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Convert_to_N0183_GPStime(c.seconds), c.text) << c.seconds;
}

// Every whole second after midnight must give nine characters "hhmmss.ss", with minute and second
// digits below 60, and must parse back to the same second.
TEST(N0183Convert, EverySecondOfTheDayRoundTrips) {
  for (int s = 1; s < 86400; ++s) {
    const std::string text = Convert_to_N0183_GPStime(s);
    ASSERT_EQ(text.size(), 9u) << s;
    ASSERT_LT(std::stoi(text.substr(2, 2)), 60) << text;
    ASSERT_LT(std::stoi(text.substr(4, 2)), 60) << text;
    ASSERT_DOUBLE_EQ(Convert_from_N0183_GPStime(std::stod(text)), s) << text;
  }
}

// The ddmm.mmm form becomes signed degrees: 4807.038 gives 48 + 7.038/60 = 48.1173. A blank
// hemisphere gives the negative result, like S and W.
TEST(N0183Convert, FromLatLong) {
  struct {
    double ddmm;
    char hemisphere;
    double degrees;
  } const cases[] = {
      {4807.038, 'N', 48.1173}, {4807.038, 'S', -48.1173}, {1131.000, 'W', -11.516667}, {1131.000, 'E', 11.516667},
      {4807.038, ' ', -48.1173}, {12330.5, 'E', 123 + 30.5 / 60}, {0, 'N', 0},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(Convert_from_N0183_LatLong(c.ddmm, c.hemisphere), c.degrees, 1e-6) << c.ddmm << c.hemisphere;
  }
}

// The angles are radians, and results are wrapped into [0, 2π). True is magnetic plus variation:
// 350° + 15° wraps to 5°. Magnetic is true minus variation: 5° − 10° wraps to 355°. A non-finite
// result is NA.
TEST(N0183Convert, TrueAndMagnetic) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct {
    const char* name;
    double (*convert)(double, double);
    double bearing, variation, expected;
  } const cases[] = {
      {"east variation", MagneticToTrue, 10 * Deg, 5 * Deg, 15 * Deg},
      {"wraps past north", MagneticToTrue, 350 * Deg, 15 * Deg, 5 * Deg},
      {"wraps below north", MagneticToTrue, 10 * Deg, -15 * Deg, 355 * Deg},
      {"true to magnetic", TrueToMagnetic, 10 * Deg, 5 * Deg, 5 * Deg},
      {"true to magnetic wraps", TrueToMagnetic, 5 * Deg, 10 * Deg, 355 * Deg},
      {"full circle is north", MagneticToTrue, PIx2, 0, 0},
      {"tiny negative is north", MagneticToTrue, -1e-20, 0, 0},
      {"several turns", MagneticToTrue, 2 * PIx2 + 1, 0, 1},
      {"several turns back", TrueToMagnetic, 1, 2 * PIx2, 1},
      {"infinite", MagneticToTrue, inf, 0, NA},
      {"not a number", TrueToMagnetic, std::nan(""), 0, NA},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(c.convert(c.bearing, c.variation), c.expected, 1e-9);
  }
  // As large as a received float allows: wrapped at once, not step by step.
  const double huge = MagneticToTrue(3.4e38 * Deg, 0);
  EXPECT_GE(huge, 0);
  EXPECT_LT(huge, PIx2);
}

// Update sets the side named by the reference. With a known variation it fills the other side, but
// only if that side is NA. With the other side known and no variation, it derives the variation as
// true minus magnetic, unwrapped: 5° − 355° gives −350°. An unknown reference sets no side, and an
// NA bearing changes nothing.
TEST(N0183Convert, BearingCompletion) {
  struct tCase {
    const char* name;
    double true_deg, magnetic_deg, variation_deg;  // before
    char reference;
    double bearing_deg;
    double expect_true, expect_magnetic, expect_variation;  // after, degrees
  };
  const tCase cases[] = {
      {"true completes magnetic", NA, NA, 5, 'T', 10, 10, 5, 5},
      {"magnetic completes true, wrapped", NA, NA, 15, 'M', 350, 5, 350, 15},
      {"variation from both sides", NA, 4, NA, 'T', 10, 10, 4, 6},
      {"variation from both sides, magnetic given", 10, NA, NA, 'M', 4, 10, 4, 6},
      {"variation is a plain difference", NA, 355, NA, 'T', 5, 5, 355, -350},
      {"nothing to derive", NA, NA, NA, 'T', 10, 10, NA, NA},
      {"available magnetic kept", NA, 3, 5, 'T', 10, 10, 3, 5},
      {"available true kept", 1, NA, 15, 'M', 350, 1, 350, 15},
      {"given side overwritten", 20, NA, NA, 'T', 10, 10, NA, NA},
      {"other reference", NA, NA, 5, 'X', 10, NA, NA, 5},
      {"NA bearing", 20, NA, 5, 'T', NA, 20, NA, 5},
  };
  // NA is kept as is through the unit change, so NA expectations compare directly.
  auto rad = [](double deg) { return deg == NA ? NA : deg * Deg; };
  auto deg = [](double r) { return r == NA ? NA : r / Deg; };
  for (const auto& c : cases) {
    for (const bool by_name : {false, true}) {
      // The named updaters exist only for 'T' and 'M', so any other reference is tested through
      // Update alone.
      if (by_name && c.reference != 'T' && c.reference != 'M') continue;
      SCOPED_TRACE(std::string(c.name) + (by_name ? " (UpdateTrue/UpdateMagnetic)" : " (Update)"));
      tN0183_bearing b;
      b.true_bearing.value = rad(c.true_deg);
      b.magnetic_bearing.value = rad(c.magnetic_deg);
      // The variation is a local passed by reference, so a derived variation is written back here.
      double variation = rad(c.variation_deg);
      if (!by_name) {
        b.Update(c.reference, rad(c.bearing_deg), variation);
      } else if (c.reference == 'T') {
        b.UpdateTrue(rad(c.bearing_deg), variation);
      } else {
        b.UpdateMagnetic(rad(c.bearing_deg), variation);
      }
      EXPECT_NEAR(deg(b.true_bearing.value), c.expect_true, 1e-9);
      EXPECT_NEAR(deg(b.magnetic_bearing.value), c.expect_magnetic, 1e-9);
      EXPECT_NEAR(deg(variation), c.expect_variation, 1e-9);
      EXPECT_EQ(b.variation.value, NA) << "the member is not the variation used";
      EXPECT_EQ(b.Get(true), b.true_bearing.value);
      EXPECT_EQ(b.Get(false), b.magnetic_bearing.value);
    }
  }
}
