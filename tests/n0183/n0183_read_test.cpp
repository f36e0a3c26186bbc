// Walking the fields of a parsed sentence with every reader. Each table row
// is read from "$GPXXX," + its fields + ",END": after the reader the next
// field must be END, so a reader that takes one field too many or too few fails.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "n0183/n0183_convert.h"
#include "n0183/n0183_msg.h"
#include "sentence_text.h"

using n0183_test::WithChecksum;

namespace {

// Wraps the fields between a fixed head and a closing END field, with the checksum added, so each
// reader starts at the first given field.
tZEL_N0183msg Parsed(std::string_view fields) {
  tZEL_N0183msg msg;
  EXPECT_TRUE(msg.Set_Message(WithChecksum("$GPXXX," + std::string(fields) + ",END")));
  return msg;
}

void ExpectAtEnd(tZEL_N0183msg& msg) { EXPECT_EQ(msg.Next(), "END") << "the reader took a wrong number of fields"; }

}  // namespace

TEST(N0183Read, FieldWalk) {
  tZEL_N0183msg msg;
  // Indexes: 'a' is at 7 with its comma at 8, the later fields start at 9, 10 and 12, and the '*'
  // is at 13.
  ASSERT_TRUE(msg.Set_Message(WithChecksum("$GPXXX,a,,b,,")));
  struct {
    std::string_view field;
    int cursor_after;
  } const expected[] = {{"a", 9}, {"", 10}, {"b", 12}, {"", 13}, {"", 13}, {"", 13}};
  for (const auto& e : expected) {
    EXPECT_EQ(msg.NextView(), e.field);
    EXPECT_EQ(msg.next_char(), e.cursor_after);
  }
  // Reset rewinds the cursor to the first field.
  msg.Reset();
  EXPECT_EQ(msg.Next(), "a");
}

// Each reader takes one field whether it accepts it or not, so END always follows.
TEST(N0183Read, TextAndLetters) {
  struct tCase {
    const char* fields;
    std::function<void(tZEL_N0183msg&)> read;
  };
  const tCase cases[] = {
      {"A", [](tZEL_N0183msg& m) { EXPECT_EQ(m.NextChar(), 'A'); }},
      {"AB", [](tZEL_N0183msg& m) { EXPECT_EQ(m.NextChar(), 'A'); }},
      {"", [](tZEL_N0183msg& m) { EXPECT_EQ(m.NextChar(), ' '); }},
      {"x y", [](tZEL_N0183msg& m) { EXPECT_EQ(m.Next(), "x y"); }},
      {"", [](tZEL_N0183msg& m) { EXPECT_EQ(m.Next(), ""); }},
      {"W84",
       [](tZEL_N0183msg& m) {
         std::string s = "old";
         EXPECT_TRUE(m.Next(s));
         EXPECT_EQ(s, "W84");
       }},
      {"",
       [](tZEL_N0183msg& m) {
         // An empty field is refused and the old text kept.
         std::string s = "old";
         EXPECT_FALSE(m.Next(s));
         EXPECT_EQ(s, "old");
       }},
      {"L",
       [](tZEL_N0183msg& m) {
         char c = '?';
         EXPECT_TRUE(m.Next(c));
         EXPECT_EQ(c, 'L');
       }},
      {"AB",
       [](tZEL_N0183msg& m) {
         // Two characters are refused just as an empty field is, with the target untouched;
         // NextChar above instead takes the first of them.
         char c = '?';
         EXPECT_FALSE(m.Next(c));
         EXPECT_EQ(c, '?');
       }},
      {"",
       [](tZEL_N0183msg& m) {
         char c = '?';
         EXPECT_FALSE(m.Next(c));
         EXPECT_EQ(c, '?');
       }},
      {"A",
       [](tZEL_N0183msg& m) {
         // Only "A" and "V" are read, as true and false. Any other text, "AV" included, is refused
         // and the target kept.
         bool b = false;
         EXPECT_TRUE(m.Next(b));
         EXPECT_TRUE(b);
       }},
      {"V",
       [](tZEL_N0183msg& m) {
         bool b = true;
         EXPECT_TRUE(m.Next(b));
         EXPECT_FALSE(b);
       }},
      {"X",
       [](tZEL_N0183msg& m) {
         bool b = true;
         EXPECT_FALSE(m.Next(b));
         EXPECT_TRUE(b);
       }},
      {"AV",
       [](tZEL_N0183msg& m) {
         bool b = false;
         EXPECT_FALSE(m.Next(b));
         EXPECT_FALSE(b);
       }},
      {"",
       [](tZEL_N0183msg& m) {
         bool b = true;
         EXPECT_FALSE(m.Next(b));
         EXPECT_TRUE(b);
       }},
      {"skipped", [](tZEL_N0183msg& m) { m.Skip(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fields);
    tZEL_N0183msg msg = Parsed(c.fields);
    c.read(msg);
    ExpectAtEnd(msg);
  }
}

TEST(N0183Read, Integers) {
  struct tCase {
    const char* field;
    bool ok;
    // Expected after the value is cut to each width: 300 mod 256 is 44, 70000 is 112 in 8 bits and
    // 4464 in 16, and -1 is each type's largest value.
    unsigned char u8;
    unsigned short u16;
    unsigned int u32;
  };
  // Untouched targets keep 9.
  const tCase cases[] = {
      {"42", true, 42, 42, 42},
      {" 7", true, 7, 7, 7},
      {"12abc", true, 12, 12, 12},
      {"300", true, 44, 300, 300},  // cut to the width
      {"70000", true, 112, 4464, 70000},
      {"-1", true, 255, 65535, 4294967295u},
      {"abc", true, 0, 0, 0},
      {"99999999999", true, 0, 0, 0},  // out of range
      {"", false, 9, 9, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    // The same field three times, one for each width, so all three readers see the same text.
    tZEL_N0183msg msg = Parsed(std::string(c.field) + "," + c.field + "," + c.field);
    unsigned char u8 = 9;
    unsigned short u16 = 9;
    unsigned int u32 = 9;
    // Leading blanks and trailing letters are passed over, and text without digits gives 0, all
    // accepted. A value past the reader's range gives 0 instead of being cut, and only an empty
    // field is refused, leaving the 9.
    EXPECT_EQ(msg.Next(u8), c.ok);
    EXPECT_EQ(msg.Next(u16), c.ok);
    EXPECT_EQ(msg.Next(u32), c.ok);
    EXPECT_EQ(u8, c.u8);
    EXPECT_EQ(u16, c.u16);
    EXPECT_EQ(u32, c.u32);
    ExpectAtEnd(msg);
  }
}

// Double precision: a time of day to its hundredths needs more digits than a
// float has (194101.37 would come back as 194101.375).
TEST(N0183Read, DoublePrecisionNumbers) {
  struct tCase {
    const char* field;
    double scale;
    bool ok;
    double value;  // exact: the double, then scaled
  };
  // Text that is not a finite number, and a value beyond a double, is accepted as 0. Only an empty
  // field is refused, and it leaves the 7.
  const tCase cases[] = {
      {"12345.67890", 1, true, 12345.6789},
      {"194101.37", 1, true, 194101.37},
      {"1127.630", 1, true, 1127.63},
      {"0.1", 1, true, 0.1},
      {"1.5", 2, true, 3.0},
      {"-2.25", 1, true, -2.25},
      {"90", DegToRad, true, 90 * DegToRad},
      {"abc", 1, true, 0},
      {"inf", 1, true, 0},
      {"-infinity", 1, true, 0},
      {"nan", 1, true, 0},
      {"1e309", 1, true, 0},  // beyond a double
      {"", 1, false, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    tZEL_N0183msg msg = Parsed(c.field);
    double v = 7;
    // The scale multiplies the value read: "1.5" with scale 2 gives 3.
    EXPECT_EQ(msg.Next(v, c.scale), c.ok);
    EXPECT_EQ(v, c.value);
    ExpectAtEnd(msg);
  }
}

TEST(N0183Read, ValuesWithUnits) {
  struct tCase {
    const char* fields;
    const tUnitsMap* units;
    bool ok;
    double value;  // untouched targets keep 7
  };
  // The unit letter picks the factor, and "NN" is read as knots. A letter not in the map, or none,
  // leaves the value unscaled. "2,N" as a distance is 2 × 1852 = 3704 m.
  const tCase cases[] = {
      {"10.0,N", &speed_map, true, 10.0 * 0.514444},
      {"10.0,NN", &speed_map, true, 10.0 * 0.514444},
      {"1.5,K", &speed_map, true, 1.5 * 0.277778},
      {"3.5,M", &speed_map, true, 3.5},
      {"10.0,Q", &speed_map, true, 10.0},
      {"10.0,n", &speed_map, true, 10.0},  // letters are case-sensitive
      {"10.0,", &speed_map, true, 10.0},
      {",N", &speed_map, false, 7},
      {",", &speed_map, false, 7},
      {"-1000000000,N", &speed_map, true, N2kDoubleNA},  // NA is not scaled
      {"10,f", &distance_map, true, 10 * 0.3048},
      {"10,F", &distance_map, true, 10 * 1.8288},
      {"2,N", &distance_map, true, 3704.0},
      {"1.5,B", &pressure_map, true, static_cast<double>(1.5f) * 100000.0},
      {"29.5,I", &pressure_map, true, 29.5 * 3386.39},
      {"14.5,P", &pressure_map, true, 14.5 * 6894.76},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fields);
    tZEL_N0183msg msg = Parsed(c.fields);
    tN0183_double target(7);
    EXPECT_EQ(msg.NextTyped(target, *c.units), c.ok);
    EXPECT_DOUBLE_EQ(target.value, c.value);
    ExpectAtEnd(msg);
  }
}

TEST(N0183Read, Temperatures) {
  struct tCase {
    const char* fields;
    bool ok;
    double kelvin;
  };
  // The result is the Celsius value plus 273.15: 20 gives 293.15, and 68 with F gives 341.15 as if
  // it were Celsius. An empty unit also means Celsius.
  const tCase cases[] = {
      {"20.0,C", true, 293.15},
      {"68.0,F", true, 341.15},  // not in the map: read as Celsius
      {"-5.5,", true, 267.65},
      {",C", false, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fields);
    tZEL_N0183msg msg = Parsed(c.fields);
    tN0183_double target(7);
    EXPECT_EQ(msg.NextTemperature(target), c.ok);
    EXPECT_NEAR(target.value, c.kelvin, 1e-9);
    ExpectAtEnd(msg);
  }
}

TEST(N0183Read, Bearings) {
  struct tCase {
    const char* fields;
    bool ok;
    double true_bearing;
    double magnetic_bearing;
  };
  constexpr double NA = N2kDoubleNA;
  // A T unit fills the true bearing; M, an empty or an unknown unit fills the magnetic one. The
  // other stays NA, and degrees over 360 are not wrapped.
  const tCase cases[] = {
      {"90,T", true, 90 * DegToRad, NA},
      {"90,M", true, NA, 90 * DegToRad},
      {"90,", true, NA, 90 * DegToRad},
      {"90,X", true, NA, 90 * DegToRad},
      {"400,T", true, 400 * DegToRad, NA},  // taken as it is
      {",T", false, NA, NA},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fields);
    tZEL_N0183msg msg = Parsed(c.fields);
    // A fresh bearing holds NA in both members, as the refused row shows.
    tN0183_bearing bearing;
    EXPECT_EQ(msg.NextBearing(bearing), c.ok);
    EXPECT_DOUBLE_EQ(bearing.true_bearing.value, c.true_bearing);
    EXPECT_DOUBLE_EQ(bearing.magnetic_bearing.value, c.magnetic_bearing);
    ExpectAtEnd(msg);
  }
}

// Positions are read in double precision; one that is no number or lies
// beyond the poles or the date line is refused, the target unchanged (text
// read as 0 would put the boat off Africa).
TEST(N0183Read, Positions) {
  struct tCase {
    const char* fields;
    bool latitude;
    bool ok;
    double degrees;  // untouched targets keep 7
  };
  // The format is ddmm.mmm: "4807.038" is 48° plus 7.038 minutes, about 48.1173°. The hemisphere
  // letter sets the sign, and the limit is 90 for a latitude and 180 for a longitude, so 95 passes
  // only as a longitude.
  const tCase cases[] = {
      {"4807.038,N", true, true, 48 + 7.038 / 60},
      {"4807.038,S", true, true, -(48 + 7.038 / 60)},
      {"01131.000,W", false, true, -(11 + 31.0 / 60)},
      {"9000.000,N", true, true, 90},
      {"18000.000,E", false, true, 180},
      {"9500.000,E", false, true, 95},
      {"9000.001,N", true, false, 7},
      {"9500.000,S", true, false, 7},
      {"18100.000,W", false, false, 7},
      {",N", true, false, 7},
      {"north,N", true, false, 7},
      {"x4807.038,N", true, false, 7},
      {"4807.038x,N", true, false, 7},
      {"-4807.038,N", true, false, 7},
      {".,N", true, false, 7},
      {"4807.03.8,N", true, false, 7},
      {"4807.,N", true, true, 48 + 7.0 / 60},
      {"nan,E", false, false, 7},
      {"inf,E", false, false, 7},
      {"1e2,E", false, false, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fields);
    tZEL_N0183msg msg = Parsed(c.fields);
    tN0183_latitude latitude;
    tN0183_longitude longitude;
    // Latitude and longitude share tN0183_latlong but are checked against different limits, so
    // each row picks its target through the base reference.
    tN0183_latlong& target = c.latitude ? static_cast<tN0183_latlong&>(latitude) : longitude;
    target.value = 7;
    // Only digits with at most one dot are accepted. A sign, an exponent, letters, nan or inf, a
    // lone dot or a second dot refuse the field, but a trailing dot is allowed.
    EXPECT_EQ(msg.NextLatLong(target), c.ok);
    EXPECT_NEAR(target.value, c.degrees, 1e-9);
    ExpectAtEnd(msg);
  }
}

// After both fields are skipped the cursor is at the '*'. Every reader must then refuse and leave
// it there.
TEST(N0183Read, PastTheLastField) {
  tZEL_N0183msg msg;
  ASSERT_TRUE(msg.Set_Message("$GPHDT,123.4,T*31"));
  msg.Skip();
  msg.Skip();
  const uint8_t end = msg.next_char();
  const std::function<bool(tZEL_N0183msg&)> readers[] = {
      [](tZEL_N0183msg& m) { return !m.NextView().empty(); },
      [](tZEL_N0183msg& m) { return !m.Next().empty(); },
      [](tZEL_N0183msg& m) { return m.NextChar() != ' '; },
      [](tZEL_N0183msg& m) {
        std::string s;
        return m.Next(s);
      },
      [](tZEL_N0183msg& m) {
        char c;
        return m.Next(c);
      },
      [](tZEL_N0183msg& m) {
        bool b;
        return m.Next(b);
      },
      [](tZEL_N0183msg& m) {
        unsigned char v;
        return m.Next(v);
      },
      [](tZEL_N0183msg& m) {
        unsigned short v;
        return m.Next(v);
      },
      [](tZEL_N0183msg& m) {
        unsigned int v;
        return m.Next(v);
      },
      [](tZEL_N0183msg& m) {
        double v;
        return m.Next(v, 1.0);
      },
      [](tZEL_N0183msg& m) {
        tN0183_double v;
        return m.NextTyped(v, speed_map);
      },
      [](tZEL_N0183msg& m) {
        tN0183_double v;
        return m.NextTemperature(v);
      },
      [](tZEL_N0183msg& m) {
        tN0183_bearing v;
        return m.NextBearing(v);
      },
      [](tZEL_N0183msg& m) {
        // Skip has no result, so only the cursor is checked.
        m.Skip();
        return false;
      },
  };
  for (size_t i = 0; i < std::size(readers); ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(readers[i](msg));
    EXPECT_EQ(msg.next_char(), end);
  }
}

// The fields of a captured RMC read in order, as its handler takes them.
TEST(N0183Read, CapturedRmcInOrder) {
  tZEL_N0183msg msg;
  ASSERT_TRUE(msg.Set_Message("$INRMC,194101,A,4426.1130,N,07140.5596,W,5.2,77.3,160906,15.8,W*60\r\n"));
  double time = 0, lat = 0, lon = 0, sog = 0, cog = 0, variation = 0;
  unsigned int date = 0;
  ASSERT_TRUE(msg.Next(time, 1.0));
  // 194101 is 19 h 41 min 1 s, which is 70861 seconds after midnight.
  EXPECT_EQ(Convert_from_N0183_GPStime(time), 19 * 3600 + 41 * 60 + 1);
  EXPECT_EQ(msg.NextChar(), 'A');
  ASSERT_TRUE(msg.Next(lat, 1.0));
  // 4426.1130 is 44° and 26.1130 minutes, about 44.4352°. W in the field after the longitude makes
  // it negative.
  EXPECT_DOUBLE_EQ(Convert_from_N0183_LatLong(lat, msg.NextChar()), 44 + 26.1130 / 60);
  ASSERT_TRUE(msg.Next(lon, 1.0));
  EXPECT_DOUBLE_EQ(Convert_from_N0183_LatLong(lon, msg.NextChar()), -(71 + 40.5596 / 60));
  // Converts knots to metres a second.
  ASSERT_TRUE(msg.Next(sog, 0.514444));
  EXPECT_NEAR(sog, 5.2 * 0.514444, 1e-6);
  ASSERT_TRUE(msg.Next(cog, DegToRad));
  EXPECT_NEAR(cog, 77.3 * DegToRad, 1e-7);
  // The ddmmyy date is read as a plain number.
  ASSERT_TRUE(msg.Next(date));
  EXPECT_EQ(date, 160906u);
  ASSERT_TRUE(msg.Next(variation, DegToRad));
  EXPECT_NEAR(variation, 15.8 * DegToRad, 1e-7);
  EXPECT_EQ(msg.NextChar(), 'W');
  EXPECT_EQ(msg.Next(), "");  // no mode field in this capture
}
