// Building sentences: every writer with and without a value, finishing with
// Complete, Create, and the length limit of a built sentence.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "n0183/n0183_convert.h"
#include "n0183/n0183_msg.h"

namespace {

// Writers treat this value as missing: they return false but still append the empty field or
// fields.
constexpr double NA = N2kDoubleNA;
// Formats carry their own leading comma, so a format writes the separator and the value together.
constexpr char one_decimal[] = ",%.1f";

// The format defaults to the two-decimal double format. The cases show it applied when a factor is
// given ("holder times" gives ",2.5"), while "holder and unit" with the same format expects
// ",1.25,M".
tN0183_double Holder(double value, const char* format = format_double) {
  tN0183_double d(value);
  d.format = format;
  return d;
}

// Arguments are in degrees and are stored in radians. An NA argument leaves that side
// default-constructed, which the "no bearing" case expects to write nothing.
tN0183_bearing Bearing(double true_deg, double magnetic_deg) {
  tN0183_bearing b;
  if (true_deg != NA) b.true_bearing.value = true_deg * DegToRad;
  if (magnetic_deg != NA) b.magnetic_bearing.value = magnetic_deg * DegToRad;
  return b;
}

// Fills a latitude or longitude holder with signed decimal degrees. The sign becomes the
// hemisphere letter when written.
template <typename T>
T Position(double degrees) {
  T p;
  p.value = degrees;
  return p;
}

// Finishing must give a sentence that parses back to the same fields.
void ExpectParsesBack(const tZEL_N0183msg& built) {
  // A copy is needed because `built` is const and Reset moves the read position.
  tZEL_N0183msg copy = built;
  tZEL_N0183msg parsed;
  // Parses the finished text, checksum and CRLF included, so a bad checksum or framing fails here.
  ASSERT_TRUE(parsed.Set_Message(built.sentence.view()));
  // Rewinds the copy so both messages are read from their first field.
  copy.Reset();
  // Reads fieldcount + 1 fields from each message and compares them pair by pair.
  for (int i = 0; i <= parsed.fieldcount; ++i) EXPECT_EQ(parsed.NextView(), copy.NextView()) << "field " << i + 1;
}

}  // namespace

// Each case appends one writer's output to a bare "$ZQXTE". Both the returned flag and the exact
// text are checked. A missing value returns false yet still appends one comma for every field the
// writer owns, for example ",," for value-and-unit.
TEST(N0183Build, Writers) {
  struct tCase {
    const char* name;
    std::function<bool(tZEL_N0183msg&)> write;
    bool result;
    const char* appended;
  };
  // Worked examples follow. The latitude 48.1173° becomes 48° and 0.1173 × 60 = 7.038', written
  // "4807.0380". Longitudes use three degree digits, so 2°30.5' becomes "00230.5000". A variation
  // of −5° is written "5.00,W", and zero counts as E. Temperatures are held in kelvin: 293.15
  // gives "20.00,C", and a unit other than 'C' is refused. In "product NA" the NA check runs on
  // the product, so −5e8 × 2.0 is refused.
  const tCase cases[] = {
      {"empty field", [](tZEL_N0183msg& m) { return m.Add(); }, false, ","},
      {"text", [](tZEL_N0183msg& m) { return m.Add(std::string("W84")); }, true, ",W84"},
      {"empty text", [](tZEL_N0183msg& m) { return m.Add(""); }, true, ","},
      {"char", [](tZEL_N0183msg& m) { return m.Add('L'); }, true, ",L"},
      {"int", [](tZEL_N0183msg& m) { return m.Add(-3); }, true, ",-3"},
      {"int NA", [](tZEL_N0183msg& m) { return m.Add(N2kInt32NA); }, false, ","},
      {"int with format", [](tZEL_N0183msg& m) { return m.Add(7, ",%02i"); }, true, ",07"},
      {"int NA with format", [](tZEL_N0183msg& m) { return m.Add(N2kInt32NA, ",%02i"); }, false, ","},
      {"double", [](tZEL_N0183msg& m) { return m.Add(1.234); }, true, ",1.23"},
      {"double NA", [](tZEL_N0183msg& m) { return m.Add(NA); }, false, ","},
      {"not a number", [](tZEL_N0183msg& m) { return m.Add(std::nan("")); }, false, ","},
      {"infinite product", [](tZEL_N0183msg& m) { return m.Add(1e300, 1e300); }, false, ","},
      {"double times", [](tZEL_N0183msg& m) { return m.Add(2.0, 1.5); }, true, ",3.00"},
      {"NA times", [](tZEL_N0183msg& m) { return m.Add(NA, 3.0); }, false, ","},
      {"product NA", [](tZEL_N0183msg& m) { return m.Add(-5e8, 2.0); }, false, ","},
      {"double with format", [](tZEL_N0183msg& m) { return m.Add(45.0, ",%03.0f"); }, true, ",045"},
      {"NA with format", [](tZEL_N0183msg& m) { return m.Add(NA, ",%03.0f"); }, false, ","},
      {"times with format", [](tZEL_N0183msg& m) { return m.Add(1.0, 2.0, ",%02.0f"); }, true, ",02"},
      {"NA times with format", [](tZEL_N0183msg& m) { return m.Add(NA, 2.0, ",%02.0f"); }, false, ","},
      {"double and unit", [](tZEL_N0183msg& m) { return m.Add(1.5, 'M'); }, true, ",1.50,M"},
      {"NA and unit", [](tZEL_N0183msg& m) { return m.Add(NA, 'M'); }, false, ",,"},
      {"infinite and unit", [](tZEL_N0183msg& m) { return m.Add(HUGE_VAL, 'M'); }, false, ",,"},
      {"holder times", [](tZEL_N0183msg& m) { return m.Add(Holder(1.25, one_decimal), 2.0); }, true, ",2.5"},
      {"holder NA times", [](tZEL_N0183msg& m) { return m.Add(Holder(NA), 3.280839895013123); }, false, ","},
      {"holder product NA", [](tZEL_N0183msg& m) { return m.Add(Holder(-5e8), 2.0); }, false, ","},
      {"holder and unit", [](tZEL_N0183msg& m) { return m.Add(Holder(1.25, one_decimal), 'M'); }, true, ",1.25,M"},
      {"holder NA and unit", [](tZEL_N0183msg& m) { return m.Add(Holder(NA), 'M'); }, false, ",,"},
      {"holder times and unit", [](tZEL_N0183msg& m) { return m.Add(Holder(1.25, one_decimal), 2.0, 'f'); }, true,
       ",2.5,f"},
      {"holder NA times and unit", [](tZEL_N0183msg& m) { return m.Add(Holder(NA), 2.0, 'f'); }, false, ",,"},
      {"holder product NA and unit", [](tZEL_N0183msg& m) { return m.Add(Holder(-5e8), 2.0, 'f'); }, false, ",,"},
      {"latitude north", [](tZEL_N0183msg& m) { return m.AddLatLong(Position<tN0183_latitude>(48.1173)); }, true,
       ",4807.0380,N"},
      {"latitude south", [](tZEL_N0183msg& m) { return m.AddLatLong(Position<tN0183_latitude>(-48.1173)); }, true,
       ",4807.0380,S"},
      {"longitude west", [](tZEL_N0183msg& m) { return m.AddLatLong(Position<tN0183_longitude>(-11.516667)); },
       true, ",01131.0000,W"},
      {"longitude east", [](tZEL_N0183msg& m) { return m.AddLatLong(Position<tN0183_longitude>(11.516667)); }, true,
       ",01131.0000,E"},
      {"longitude below 10", [](tZEL_N0183msg& m) { return m.AddLatLong(Position<tN0183_longitude>(2 + 30.5 / 60)); },
       true, ",00230.5000,E"},
      {"longitude above 100",
       [](tZEL_N0183msg& m) { return m.AddLatLong(Position<tN0183_longitude>(-(123 + 30.5 / 60))); }, true,
       ",12330.5000,W"},
      {"latitude NA", [](tZEL_N0183msg& m) { return m.AddLatLong(tN0183_latitude()); }, false, ",,"},
      {"variation east", [](tZEL_N0183msg& m) { return m.AddBearing(5 * DegToRad); }, true, ",5.00,E"},
      {"variation west", [](tZEL_N0183msg& m) { return m.AddBearing(-5 * DegToRad); }, true, ",5.00,W"},
      {"variation zero", [](tZEL_N0183msg& m) { return m.AddBearing(0); }, true, ",0.00,E"},
      {"variation NA", [](tZEL_N0183msg& m) { return m.AddBearing(NA); }, false, ",,"},
      {"true bearing", [](tZEL_N0183msg& m) { return m.AddTrueOrMagnetic(Bearing(10, NA)); }, true, ",10.00,T"},
      {"true before magnetic", [](tZEL_N0183msg& m) { return m.AddTrueOrMagnetic(Bearing(10, 5)); }, true,
       ",10.00,T"},
      {"magnetic bearing", [](tZEL_N0183msg& m) { return m.AddTrueOrMagnetic(Bearing(NA, 350)); }, true,
       ",350.00,M"},
      {"no bearing", [](tZEL_N0183msg& m) { return m.AddTrueOrMagnetic(Bearing(NA, NA)); }, false, ",,"},
      {"status true", [](tZEL_N0183msg& m) { return m.AddBool(true); }, true, ",A"},
      {"status false", [](tZEL_N0183msg& m) { return m.AddBool(false); }, true, ",V"},
      {"temperature", [](tZEL_N0183msg& m) { return m.AddTemp(Holder(293.15), 'C'); }, true, ",20.00,C"},
      {"temperature NA", [](tZEL_N0183msg& m) { return m.AddTemp(Holder(NA), 'C'); }, false, ",,"},
      {"temperature in another unit", [](tZEL_N0183msg& m) { return m.AddTemp(Holder(293.15), 'F'); }, false, ",,"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tZEL_N0183msg msg;
    // Build writes only the prefix, talker and id, with no comma. Every Add supplies its own
    // leading comma.
    msg.Build("XTE", "ZQ", '$');
    EXPECT_EQ(c.write(msg), c.result);
    // The text is checked even for a false result, to prove that the empty placeholders were
    // written.
    EXPECT_EQ(msg.sentence.view(), std::string("$ZQXTE") + c.appended);
  }
}

// Build after a parse must drop the old sentence and fields entirely.
TEST(N0183Build, BuildStartsAfresh) {
  tZEL_N0183msg msg;
  ASSERT_TRUE(msg.Set_Message("$GPGSV,3,2,09,06,39,195,46,09,40,115,46,14,48,286,47,25,09,307,36*71"));
  msg.Build("RMC", "ZQ", '$');
  EXPECT_EQ(msg.sentence.view(), "$ZQRMC");
  EXPECT_EQ(msg.prefix, '$');
  EXPECT_EQ(msg.source.view(), "ZQ");
  EXPECT_EQ(msg.id.view(), "RMC");
  // A blank sid means the built sentence carries none.
  EXPECT_EQ(msg.sid, ' ');
  // Nothing has been added, so there is no field to read.
  EXPECT_EQ(msg.Next(), "");
}

// Complete drops trailing empty fields and then appends "*hh\r\n". A sentence left with no
// non-empty field is refused and its text is not changed.
TEST(N0183Build, Complete) {
  struct tCase {
    const char* name;
    std::function<void(tZEL_N0183msg&)> fields;
    bool ok;
    const char* sentence;
  };
  // "inner empty fields kept" shows that only the trailing run of empty fields is cut. Empty
  // fields before 'x' keep the field positions.
  const tCase cases[] = {
      {"trailing empty fields dropped",
       [](tZEL_N0183msg& m) {
         m.Add("A");
         m.Add("A");
         m.Add(0.5);
         m.Add('L');
         m.Add('N');
         m.Add();
         m.Add();
       },
       true, "$ZQXTE,A,A,0.50,L,N*77\r\n"},
      {"inner empty fields kept", [](tZEL_N0183msg& m) {
         m.Add();
         m.Add();
         m.Add('x');
       }, true,
       "$ZQXTE,,,x*16\r\n"},
      {"no fields", [](tZEL_N0183msg&) {}, false, "$ZQXTE"},
      {"only empty fields", [](tZEL_N0183msg& m) {
         m.Add();
         m.Add();
       }, false, "$ZQXTE,,"},
      {"only NA values", [](tZEL_N0183msg& m) {
         m.Add(NA, 'M');
         m.AddLatLong(tN0183_latitude());
       }, false,
       "$ZQXTE,,,,"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tZEL_N0183msg msg;
    msg.Build("XTE", "ZQ", '$');
    c.fields(msg);
    // ASSERT stops the case so the sentence and parse-back checks never run on a wrong result.
    ASSERT_EQ(msg.Complete(), c.ok);
    EXPECT_EQ(msg.sentence.view(), c.sentence);
    // Parse-back applies only to completed sentences, since refused ones have no checksum.
    if (c.ok) ExpectParsesBack(msg);
  }
}

// The angle goes in radians and is multiplied by RadToDeg, so 45° gives "45.00". Ten knots ×
// 0.514444 = 5.14444 m/s is written as "5.14" by the default two-decimal format.
TEST(N0183Build, MwvAsItsSenderWritesIt) {
  tZEL_N0183msg msg;
  msg.Build("MWV", "ZQ", '$');
  EXPECT_TRUE(msg.Add(Holder(45 * DegToRad), RadToDeg, 'R'));
  EXPECT_TRUE(msg.Add(Holder(10 * 0.514444), 'M'));
  EXPECT_TRUE(msg.AddBool(true));
  ASSERT_TRUE(msg.Complete());
  EXPECT_EQ(msg.sentence.view(), "$ZQMWV,45.00,R,5.14,M,A*04\r\n");
}

// Create parses an unchecked text and rebuilds it. Any given checksum is replaced and trailing
// empty fields are dropped before the checksum is recomputed. It is refused when there are no
// fields, the prefix is wrong, or only empty fields remain.
TEST(N0183Build, Create) {
  struct tCase {
    std::string text;
    bool ok;
    const char* sentence;
    std::string first_field;
  };
  // The 245-'A' body is the longest Create accepts and 246 is one past it. For that case a null
  // sentence skips the text comparison.
  const tCase cases[] = {
      {"$GPHDT,123.4,T", true, "$GPHDT,123.4,T*31\r\n", "123.4"},
      {"$GPHDT,123.4,T*99", true, "$GPHDT,123.4,T*31\r\n", "123.4"},  // a checksum given is replaced
      {"$ZQXTE,A,,", true, "$ZQXTE,A*2F\r\n", "A"},
      {"$ZQXTE,,,x", true, "$ZQXTE,,,x*16\r\n", ""},
      {"$GPHDT", false, "", ""},
      {"#GPHDT,1", false, "", ""},
      {"$ZQRMC,,", false, "", ""},
      {"$GPXXX," + std::string(245, 'A'), true, nullptr, std::string(245, 'A')},
      {"$GPXXX," + std::string(246, 'A'), false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    tZEL_N0183msg msg;
    ASSERT_EQ(msg.Create(c.text), c.ok);
    // A refused Create must leave nothing readable.
    if (!c.ok) {
      EXPECT_EQ(msg.Next(), "");  // nothing to read
      continue;
    }
    if (c.sentence) {
      EXPECT_EQ(msg.sentence.view(), c.sentence);
    }
    // After Create the read position is at the first field, ready for Next.
    EXPECT_EQ(msg.next_char(), tZEL_N0183msg::FirstField);
    EXPECT_EQ(msg.Next(), c.first_field);
    ExpectParsesBack(msg);
  }
}

// "$GPXXX," is 7 characters, so MaxBodyLen − 7 letters fill the body exactly. Complete then adds
// the checksum and CRLF, reaching MaxLineLen.
TEST(N0183Build, LongestSentence) {
  tZEL_N0183msg msg;
  msg.Build("XXX", "GP", '$');
  ASSERT_TRUE(msg.Add(std::string(tZEL_N0183msg::MaxBodyLen - 7, 'A')));
  ASSERT_TRUE(msg.Complete());
  EXPECT_EQ(msg.sentence.size(), tZEL_N0183msg::MaxLineLen);
  ExpectParsesBack(msg);
}

// A refusal is sticky: the sentence stays at "$GPXXX,A", and every later Add and Complete fails. A
// format that does not match the value's type, or that holds two conversions, is refused. So is a
// value whose text would not fit.
TEST(N0183Build, FieldThatDoesNotFitRefusesTheSentence) {
  struct tCase {
    const char* name;
    std::function<bool(tZEL_N0183msg&)> write;
  };
  // "$GPXXX,A" is 8 characters, so a comma plus MaxBodyLen − 8 letters makes a body of MaxBodyLen
  // + 1, one past the limit.
  const tCase cases[] = {
      {"text one past the limit",
       [](tZEL_N0183msg& m) { return m.Add(std::string(tZEL_N0183msg::MaxBodyLen - 8, 'A')); }},
      {"huge number", [](tZEL_N0183msg& m) { return m.Add(1e300); }},
      {"double through an integer format", [](tZEL_N0183msg& m) { return m.Add(1.5, format_integer); }},
      {"int through a floating format", [](tZEL_N0183msg& m) { return m.Add(3, format_double); }},
      {"text format", [](tZEL_N0183msg& m) { return m.Add(3, format_string); }},
      {"two values", [](tZEL_N0183msg& m) { return m.Add(3, ",%i,%i"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tZEL_N0183msg msg;
    msg.Build("XXX", "GP", '$');
    msg.Add('A');
    EXPECT_FALSE(c.write(msg));
    EXPECT_EQ(msg.sentence.view(), "$GPXXX,A");
    EXPECT_FALSE(msg.Add('B')) << "writes after a refused field";
    EXPECT_FALSE(msg.Complete());
  }
  // A talker this long makes Complete refuse even though the field was accepted.
  tZEL_N0183msg long_talker;
  long_talker.Build("RMC", "TALKERTOOLONG", '$');
  long_talker.Add('A');
  EXPECT_FALSE(long_talker.Complete());
}
