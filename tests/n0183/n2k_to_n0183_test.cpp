// PGNs in, sentences out: each pairing as a client of the gateway receives it,
// the stutter rule, duplicate suppression, GSV groups, and messages that are
// short, unknown or out of range.
#include "n0183/n2k_to_n0183.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/config.h"
#include "n0183/n0183_module.h"
#include "n0183/n0183_out_tables.h"
#include "n0183/n0183_tracker.h"
#include "n2k/pgn_environment.h"
#include "n2k/pgn_gnss.h"
#include "n2k/pgn_navigation.h"
#include "n2k/pgn_steering.h"
#include "n2k/pgn_system.h"
#include "tests/n0183/n0183_out_client.h"

namespace {

// The library's not-available value: a setter given it writes the field's not-available code, and
// the converter must turn that into an empty field or no sentence at all.
constexpr double NA = N2kDoubleNA;
// Radians per degree, because the setters take angles in radians: 100 * Deg is a heading of 100
// degrees.
constexpr double Deg = 0.017453292519943295;
// Metres per second in one knot. 10 * Kn is 5.144 m/s, which shows as 5.14,M; the same value
// returns as 9.99,N, not 10.00, in MWD.
constexpr double Kn = 1852.0 / 3600.0;

using tSetter = void (*)(tN2kMsg&);

// The gateway's outbound converter with the given pairs, and one NMEA 0183
// client of the hub. Globals are put back afterwards.
class N2kToN0183 : public testing::Test {
 protected:
  // Each test starts from empty boat data and an empty tracker list, so nothing from an earlier
  // test can count as a duplicate or fill a field.
  void SetUp() override {
    BDo = tN0183BoatData{};
    N0183out_Tracker.ClearList();
    N0183_gateway_is_active = true;
  }
  // Clearing the pairs and rebuilding the handlers from the empty list stops one test's pairs from
  // converting messages in the next.
  void TearDown() override {
    N0183_gateway_is_active = false;
    configuration.N0183_out.clear();
    Initialize_N0183_Out_Handlers();
    N0183out_Tracker.ClearList();
    BDo = tN0183BoatData{};
  }

  // The handlers are built from configuration.N0183_out only when Initialize_N0183_Out_Handlers
  // runs, so a test must call this before its first Receive.
  static void Pairs(std::vector<tZEL_config::tN0183Entry> pairs) {
    configuration.N0183_out = std::move(pairs);
    Initialize_N0183_Out_Handlers();
  }
  // A message as the bus gives it; a second after the last, so no sentence is
  // a duplicate unless a test says so.
  void Receive(const tN2kMsg& msg, std::chrono::milliseconds after = std::chrono::seconds(1)) {
    // The clock moves before the message is handled, so the sentence is stamped after the gap. The
    // default of one second keeps identical texts apart, and a test passes a shorter gap to
    // provoke suppression.
    clock_.Advance(after);
    Handle_PGN_for_NMEA0183_Gateway(msg);
  }
  // What the client got since the last call: each sentence checked (it
  // parses, its checksum holds) and given without checksum and line end.
  std::vector<std::string> Sentences() {
    // The client's lines are drained, so a second call returns only newer sentences. Tests call it
    // with the result unused to throw away what earlier messages produced.
    std::vector<std::string> sentences;
    for (const std::string& line : client_.Lines()) {
      tZEL_N0183msg parsed;
      EXPECT_TRUE(parsed.Set_Message(line)) << line;
      // Cutting at '*' drops the checksum and CRLF; a line without '*' stays whole, because find
      // returns npos.
      sentences.push_back(line.substr(0, line.find('*')));
    }
    return sentences;
  }

  // A manual clock moves only through Advance, which makes the duplicate window in these tests
  // exact.
  zel::tScopedManualClock clock_;
  n0183_test::tN0183OutClient client_;
};

// Source is set after the setter runs, so every message built here comes from device 30.
tN2kMsg Make(tSetter set) {
  tN2kMsg msg;
  set(msg);
  msg.Source = 30;
  return msg;
}

// ---- one PGN, one sentence: the fields as a client receives them ----

struct tSentenceCase {
  // Used only to build the test's name, so it must stay unique once punctuation and spaces are
  // stripped.
  const char* name;
  // The pgn and formatter form the single pair the case configures.
  long pgn;
  const char* formatter;
  tSetter set;
  // An empty string means the pair must produce nothing. The other strings carry talker ZQ and no
  // checksum.
  const char* expected;  // "" for no sentence
};

// Worked GLL case: 48.1173 is 48 degrees plus 0.1173 * 60 = 7.038 minutes, giving 4807.0380. The
// case with 48.9999999 has 59.999994 minutes, which would print as 60.0000, so the converter
// carries it into 4900.0000. For VHW from a compass, a heading of 100 with deviation -2 gives 98
// magnetic, and a variation of +5 (east) gives 103 true.
const tSentenceCase Sentence_Cases[] = {
    {"GLL pads the longitude's degrees to three digits", 129025, "GLL",
     [](tN2kMsg& m) { ZEL_SetN2kPGN129025(m, 48.1173, -11.516667); }, "$ZQGLL,4807.0380,N,01131.0000,W,,A"},
    {"GLL without a position says so", 129025, "GLL", [](tN2kMsg& m) { ZEL_SetN2kPGN129025(m, NA, NA); },
     "$ZQGLL,,,,,,V"},
    {"GLL a hair under a whole degree is that degree, not minute 60", 129025, "GLL",
     [](tN2kMsg& m) { ZEL_SetN2kPGN129025(m, 48.9999999, -11.9999999); }, "$ZQGLL,4900.0000,N,01200.0000,W,,A"},
    {"MTW", 130312, "MTW", [](tN2kMsg& m) { SetN2kPGN130312(m, 1, 0, N2kts_SeaTemperature, 293.15); },
     "$ZQMTW,20.00,C"},
    {"MTW without a water temperature", 130312, "MTW",
     [](tN2kMsg& m) { SetN2kPGN130312(m, 1, 0, N2kts_SeaTemperature, NA); }, ""},
    {"MTW from another source", 130312, "MTW",
     [](tN2kMsg& m) { SetN2kPGN130312(m, 1, 0, N2kts_EngineRoomTemperature, 320.0); }, ""},
    {"XTE of a nautical mile", 129283, "XTE",
     [](tN2kMsg& m) { ZEL_SetN2kPGN129283(m, 1, N2kxtem_Autonomous, false, 1852); }, "$ZQXTE,A,A,1.00,,N"},
    {"XTE left of the track is a distance", 129283, "XTE",
     [](tN2kMsg& m) { ZEL_SetN2kPGN129283(m, 1, N2kxtem_Autonomous, false, -926); }, "$ZQXTE,A,A,0.50,,N"},
    {"XTE unknown is not valid", 129283, "XTE",
     [](tN2kMsg& m) { ZEL_SetN2kPGN129283(m, 1, N2kxtem_Autonomous, false, NA); }, "$ZQXTE,V,V,,,N"},
    {"ZDA with a negative local offset", 129033, "ZDA",
     [](tN2kMsg& m) { ZEL_SetN2kPGN129033(m, 19806, 12 * 3600 + 34 * 60 + 56.5, -330); },
     "$ZQZDA,123456.50,24,03,2024,-5,30"},
    {"ZDA without a date", 129033, "ZDA", [](tN2kMsg& m) { ZEL_SetN2kPGN129033(m, 0xFFFF, 3600, NA); },
     "$ZQZDA,010000.00"},
    {"DBT", 128267, "DBT", [](tN2kMsg& m) { SetN2kPGN128267(m, 1, 10.0, 0.5); }, "$ZQDBT,32.81,f,10.00,M,5.47,F"},
    {"DPT", 128267, "DPT", [](tN2kMsg& m) { SetN2kPGN128267(m, 1, 10.0, -0.5); }, "$ZQDPT,10.00,-0.50"},
    {"DPT without a depth", 128267, "DPT", [](tN2kMsg& m) { SetN2kPGN128267(m, 1, NA, NA); }, ""},
    {"HDG with an unknown heading keeps it empty", 127250, "HDG",
     [](tN2kMsg& m) { SetN2kPGN127250(m, 1, NA, NA, 5 * Deg, N2khr_magnetic); }, "$ZQHDG,,,,5.00,E"},
    {"HDG", 127250, "HDG", [](tN2kMsg& m) { SetN2kPGN127250(m, 1, 100 * Deg, -2 * Deg, 5 * Deg, N2khr_magnetic); },
     "$ZQHDG,100.00,2.00,W,5.00,E"},
    {"HDG from a true heading and its variation", 127250, "HDG",
     [](tN2kMsg& m) { SetN2kPGN127250(m, 1, 100 * Deg, NA, 5 * Deg, N2khr_true); }, "$ZQHDG,95.00,,,5.00,E"},
    {"VHW from a magnetic heading and its variation", 127250, "VHW",
     [](tN2kMsg& m) { SetN2kPGN127250(m, 1, 100 * Deg, NA, -5 * Deg, N2khr_magnetic); }, "$ZQVHW,95.00,T,100.00,M"},
    // The compass's heading is magnetic once its deviation is added.
    {"VHW from a compass heading with its deviation", 127250, "VHW",
     [](tN2kMsg& m) { SetN2kPGN127250(m, 1, 100 * Deg, -2 * Deg, 5 * Deg, N2khr_magnetic); },
     "$ZQVHW,103.00,T,98.00,M"},
    {"VHW makes up no heading from a variation", 127250, "VHW",
     [](tN2kMsg& m) { SetN2kPGN127250(m, 1, NA, NA, 5 * Deg, N2khr_magnetic); }, ""},
    {"VHW", 128259, "VHW", [](tN2kMsg& m) { SetN2kPGN128259(m, 1, 5 * Kn); }, "$ZQVHW,,,,,5.00,N,9.25,K"},
    {"ROT", 127251, "ROT", [](tN2kMsg& m) { SetN2kPGN127251(m, 1, 10 * Deg / 60); }, "$ZQROT,10.00,A"},
    {"ROT unknown", 127251, "ROT", [](tN2kMsg& m) { SetN2kPGN127251(m, 1, NA); }, ""},
    {"RSA of the starboard rudder", 127245, "RSA",
     [](tN2kMsg& m) { SetN2kPGN127245(m, 1, N2kRDO_NoDirectionOrder, NA, -5 * Deg); }, "$ZQRSA,-5.00,A"},
    {"RSA without an angle", 127245, "RSA", [](tN2kMsg& m) { SetN2kPGN127245(m, 1, N2kRDO_NoDirectionOrder, NA, NA); },
     ""},
    {"VLW", 128275, "VLW", [](tN2kMsg& m) { SetN2kPGN128275(m, 19806, 3600, 18520, 1852); }, "$ZQVLW,10.00,N,1.00,N"},
    {"VDR", 129291, "VDR", [](tN2kMsg& m) { ZEL_SetN2kPGN129291(m, 1, N2khr_true, 90 * Deg, 1 * Kn); },
     "$ZQVDR,90.00,T,,,0.99,N"},
    {"MDA", 130310, "MDA", [](tN2kMsg& m) { SetN2kPGN130310(m, 1, 293.15, 283.15, 101300); },
     "$ZQMDA,29.91,I,1.013,B,10.00,C,20.00,C"},
    {"MWD", 130306, "MWD", [](tN2kMsg& m) { ZEL_SetN2kPGN130306(m, 1, 10 * Kn, 270 * Deg, N2kWind_True_North); },
     "$ZQMWD,270.00,T,,,9.99,N,5.14,M"},
    {"MWV apparent", 130306, "MWV", [](tN2kMsg& m) { ZEL_SetN2kPGN130306(m, 1, 10 * Kn, 30 * Deg, N2kWind_Apparent); },
     "$ZQMWV,30.00,R,5.14,M,A"},
    {"MWV true from the bow", 130306, "MWV",
     [](tN2kMsg& m) { ZEL_SetN2kPGN130306(m, 1, 10 * Kn, 45 * Deg, N2kWind_True_boat); }, "$ZQMWV,45.00,T,5.14,M,A"},
    {"MWD of an error reference", 130306, "MWD",
     [](tN2kMsg& m) { ZEL_SetN2kPGN130306(m, 1, 10 * Kn, 45 * Deg, N2kWind_Error); }, ""},
    {"MWV true from north needs a heading", 130306, "MWV",
     [](tN2kMsg& m) { ZEL_SetN2kPGN130306(m, 1, 10 * Kn, 270 * Deg, N2kWind_True_North); }, ""},
    {"RMC from COG and SOG alone is not valid", 129026, "RMC",
     [](tN2kMsg& m) { ZEL_SetN2kPGN129026(m, 1, N2khr_true, 84.4 * Deg, 22.4 * Kn); }, "$ZQRMC,,V,,,,,22.39,84.40"},
    {"RMC without a position is not valid", 129029, "RMC",
     [](tN2kMsg& m) {
       // Day 19806 since 1970 is 24 March 2024, written as 240324, and 3600 s prints as 010000.00.
       // With no position and method noGNSS, the status is V.
       ZEL_SetN2kPGN129029(m, 1, 19806, 3600, NA, NA, NA, N2kGNSSt_GPS, N2kGNSSm_noGNSS, 0, NA, NA, NA, 0, nullptr);
     },
     "$ZQRMC,010000.00,V,,,,,,,240324"},
    {"RMC of a receiver that lost its fix is not valid", 129029, "RMC",
     [](tN2kMsg& m) {
       // The receiver sends a position but reports noGNSS. The position is still written, but the
       // status stays V.
       ZEL_SetN2kPGN129029(m, 1, 19806, 3600, 48.1173, 11.516667, NA, N2kGNSSt_GPS, N2kGNSSm_noGNSS, 0, NA, NA, NA, 0,
                           nullptr);
     },
     "$ZQRMC,010000.00,V,4807.0380,N,01131.0000,E,,,240324"},
    {"VTG", 129026, "VTG", [](tN2kMsg& m) { ZEL_SetN2kPGN129026(m, 1, N2khr_true, 84.4 * Deg, 22.4 * Kn); },
     "$ZQVTG,84.40,T,,,22.39,N,41.47,K"},
    {"GSA fix mode and DOPs", 129539, "GSA",
     [](tN2kMsg& m) { ZEL_SetN2kPGN129539(m, 1, N2kGNSSdm_Auto, N2kGNSSdm_3D, 0.9, 1.2, NA); },
     "$ZQGSA,A,3,,,,,,,,,,,,,1.50,0.90,1.20"},
    {"DTM of a four-character datum", 129044, "DTM",
     [](tN2kMsg& m) { ZEL_SetN2kPGN129044(m, "W84A", NA, NA, NA, "W84"); }, "$ZQDTM,W84,A,,,,,,W84"},
    {"DTM offsets in minutes", 129044, "DTM", [](tN2kMsg& m) { ZEL_SetN2kPGN129044(m, "W84", 0.5, -0.00625, 1.5, ""); },
     "$ZQDTM,W84,,30.0000,N,0.3750,W,1.50,W84"},
    {"DTM leaves out a datum of control characters", 129044, "DTM",
     [](tN2kMsg& m) { ZEL_SetN2kPGN129044(m, "\x16\x08", 0.5, -0.00625, 1.5, "EUR"); },
     "$ZQDTM,,,30.0000,N,0.3750,W,1.50,EUR"},
    {"DTM takes a datum with a comma or a star for none", 129044, "DTM",
     [](tN2kMsg& m) { ZEL_SetN2kPGN129044(m, "W84", NA, NA, NA, "W,8*"); }, "$ZQDTM,W84,,,,,,,W84"},
};

// Mixing in the parameter interface gives each table case the fixture's SetUp and TearDown.
class N2kToN0183Sentence : public N2kToN0183, public testing::WithParamInterface<tSentenceCase> {};

TEST_P(N2kToN0183Sentence, FieldsAsTheClientGetsThem) {
  const tSentenceCase& c = GetParam();
  Pairs({{c.pgn, c.formatter}});
  Receive(Make(c.set));
  const std::vector<std::string> got = Sentences();
  // got.front() is streamed only when the expectation fails, which means got is not empty.
  if (*c.expected == '\0') {
    EXPECT_TRUE(got.empty()) << got.front();
  } else {
    EXPECT_EQ(got, std::vector<std::string>{c.expected});
  }
}

// Only letters and digits are kept, because gtest parameter names may hold nothing else. "GLL pads
// the longitude's degrees..." becomes "GLLpadsthelongitudesdegrees...".
INSTANTIATE_TEST_SUITE_P(Pairs, N2kToN0183Sentence, testing::ValuesIn(Sentence_Cases), [](const auto& info) {
  std::string name;
  for (const char* p = info.param.name; *p; ++p) {
    if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
  }
  return name;
});

// ---- sentences fed by several PGNs ----

TEST_F(N2kToN0183, RmcTakesItsTriggerFromThePgnThatKeepsAsking) {
  Pairs({{129025, "RMC"}, {129026, "RMC"}});
  const tN2kMsg position = Make([](tN2kMsg& m) { ZEL_SetN2kPGN129025(m, 48.1173, 11.516667); });
  tN2kMsg course = Make([](tN2kMsg& m) { ZEL_SetN2kPGN129026(m, 1, N2khr_true, 10 * Deg, 1 * Kn); });
  // Returns whether the client received a sentence for this one message; the Sentences call inside
  // it drains the lines.
  const auto built = [&](const tN2kMsg& msg) {
    // Without a changed time, an identical RMC text within the duplicate window could hide a build
    // that did happen.
    BDo.Time.value += 1;  // every build differs from the last
    Receive(msg);
    return !Sentences().empty();
  };
  // A fixed start time, so each later build differs only by the one-second increments.
  BDo.Time.value = 3600;
  EXPECT_TRUE(built(position));  // the first to arrive triggers
  EXPECT_TRUE(built(position));
  EXPECT_FALSE(built(course));    // the other is refused once
  EXPECT_TRUE(built(position));   // the trigger goes on
  EXPECT_TRUE(built(course));     // asked again: now the trigger
  EXPECT_FALSE(built(position));  // and the old one is refused
  EXPECT_TRUE(built(course));
}

TEST_F(N2kToN0183, RmcCombinesPositionCourseAndDate) {
  // Three PGNs feed one RMC. The variation arrives first, so it is the one that triggers the
  // sentence.
  Pairs({{129029, "RMC"}, {129026, "RMC"}, {127258, "RMC"}});
  tN2kMsg variation;
  ZEL_SetN2kPGN127258(variation, 1, N2kmagvar_WMM2020, 19806, -3.1 * Deg);
  Receive(variation);
  Receive(Make([](tN2kMsg& m) { ZEL_SetN2kPGN129026(m, 1, N2khr_true, 84.4 * Deg, 22.4 * Kn); }));
  // The sentence built from the variation and the course is discarded here; only the combined one
  // below is checked.
  Sentences();
  Receive(Make([](tN2kMsg& m) {
    ZEL_SetN2kPGN129029(m, 1, 19806, 12 * 3600 + 35 * 60 + 19, 48.1173, 11.516667, 10, N2kGNSSt_GPS, N2kGNSSm_GNSSfix,
                        8, 0.9, 1.5, 47, 0, nullptr);
  }));
  // 127258 triggered; the GNSS message is refused once, then takes over.
  EXPECT_TRUE(Sentences().empty());
  // The second GNSS fix, at 12:35:20, builds the sentence: time 123520.00, the fix's position, SOG
  // 22.39, COG 84.40, and a variation of -3.1 written as 3.10,W.
  Receive(Make([](tN2kMsg& m) {
    ZEL_SetN2kPGN129029(m, 1, 19806, 12 * 3600 + 35 * 60 + 20, 48.1173, 11.516667, 10, N2kGNSSt_GPS, N2kGNSSm_GNSSfix,
                        8, 0.9, 1.5, 47, 0, nullptr);
  }));
  EXPECT_EQ(Sentences(),
            std::vector<std::string>{"$ZQRMC,123520.00,A,4807.0380,N,01131.0000,E,22.39,84.40,240324,3.10,W"});
}

// MWD and MDA carry the true wind: an apparent one in between leaves them the
// last true wind's speed, and an apparent one alone gives no MWD.
TEST_F(N2kToN0183, MwdAndMdaCarryTheTrueWindNeverTheApparent) {
  // One PGN feeds two sentences; each message from it builds MWD and then MDA.
  Pairs({{130306, "MWD"}, {130306, "MDA"}});
  const tN2kMsg apparent = Make([](tN2kMsg& m) { ZEL_SetN2kPGN130306(m, 1, 5 * Kn, 30 * Deg, N2kWind_Apparent); });
  // An apparent wind with no true wind seen yet gives neither sentence.
  Receive(apparent);
  EXPECT_TRUE(Sentences().empty());
  Receive(Make([](tN2kMsg& m) { ZEL_SetN2kPGN130306(m, 1, 10 * Kn, 270 * Deg, N2kWind_True_North); }));
  // This apparent wind still builds both sentences, but they carry the true wind stored by the
  // message before, so the four lines below are two identical pairs.
  Receive(apparent);
  const std::string true_wind = "270.00,T,,,9.99,N,5.14,M";
  EXPECT_EQ(Sentences(), (std::vector<std::string>{"$ZQMWD," + true_wind, "$ZQMDA,,,,,,,,,,,,," + true_wind,
                                                   "$ZQMWD," + true_wind, "$ZQMDA,,,,,,,,,,,,," + true_wind}));
}

// A wind from north is written from the bow: less the true heading, on the circle.
TEST_F(N2kToN0183, MwvTrueFromNorthLessTheHeading) {
  // The HDG pair is what brings the true heading in; the MWV result depends on that heading.
  Pairs({{127250, "HDG"}, {130306, "MWV"}});
  const struct {
    double heading, wind;
    const char* expected;
  } cases[] = {{100, 270, "$ZQMWV,170.00,T,5.14,M,A"}, {350, 10, "$ZQMWV,20.00,T,5.14,M,A"}};
  for (const auto& c : cases) {
    tN2kMsg heading, wind;
    SetN2kPGN127250(heading, 1, c.heading * Deg, NA, NA, N2khr_true);
    Receive(heading);
    // Drops the HDG sentence built from the heading, so only MWV is compared.
    Sentences();
    ZEL_SetN2kPGN130306(wind, 1, 10 * Kn, c.wind * Deg, N2kWind_True_North);
    Receive(wind);
    EXPECT_EQ(Sentences(), std::vector<std::string>{c.expected}) << c.heading;
  }
}

// Only an identical text is held back: a different depth 10 ms later goes out at once.
TEST_F(N2kToN0183, SameTextWithin950MsIsSentOnce) {
  Pairs({{128267, "DPT"}});
  const tN2kMsg depth = Make([](tN2kMsg& m) { SetN2kPGN128267(m, 1, 10.0, 0.5); });
  Receive(depth);
  // 900 ms after the first identical text, which falls inside the window, so only one sentence is
  // counted.
  Receive(depth, std::chrono::milliseconds(900));
  EXPECT_EQ(Sentences().size(), 1u);
  // A further 1000 ms on, the same text is sent again and counts as the one new sentence.
  Receive(depth, std::chrono::milliseconds(1000));
  EXPECT_EQ(Sentences().size(), 1u);
  Receive(Make([](tN2kMsg& m) { SetN2kPGN128267(m, 1, 11.0, 0.5); }), std::chrono::milliseconds(10));
  EXPECT_EQ(Sentences(), std::vector<std::string>{"$ZQDPT,11.00,0.50"});
}

TEST_F(N2kToN0183, GsvGroupsTenSatellitesFourFourTwo) {
  // 129540 carries no fix mode, so this GSA has an empty mode field and lists only the satellites
  // marked as used.
  Pairs({{129540, "GSV"}, {129540, "GSA"}});
  std::vector<tSatelliteInfo> satellites(10);
  // Satellite i gets PRN i+1, elevation 10+i, azimuth 5+30i and SNR 40+i, so each value is easy to
  // find in the expected GSV fields. Only the first three are marked as used.
  for (size_t i = 0; i < satellites.size(); ++i) {
    satellites[i].PRN = static_cast<uint8_t>(i + 1);
    satellites[i].Elevation = (10.0 + i) * Deg;
    satellites[i].Azimuth = (5.0 + 30 * i) * Deg;
    satellites[i].SNR = 40 + i;
    satellites[i].UsageStatus = i < 3 ? N2kDD124_UsedInSolutionWithoutDifferentialCorrections : N2kDD124_NotTracked;
  }
  tN2kMsg msg;
  ZEL_SetN2kPGN129540(msg, 1, 0, static_cast<uint8_t>(satellites.size()), satellites.data());
  Receive(msg);
  // Ten satellites at four per sentence make three GSV lines of 4, 4 and 2. Each line repeats the
  // total count of 3 sentences and 10 satellites.
  EXPECT_EQ(Sentences(), (std::vector<std::string>{
                             "$ZQGSV,3,01,10,01,10,005,40,02,11,035,41,03,12,065,42,04,13,095,43",
                             "$ZQGSV,3,02,10,05,14,125,44,06,15,155,45,07,16,185,46,08,17,215,47",
                             "$ZQGSV,3,03,10,09,18,245,48,10,19,275,49",
                             "$ZQGSA,A,,01,02,03",
                         }));
}

TEST_F(N2kToN0183, GgaWithDopsAndReferenceStation) {
  Pairs({{129029, "GGA"}, {129029, "GSA"}});
  tN2kGNSSReferenceStation station;
  station.ReferenceStationType = N2kGNSSt_GPS;
  station.ReferenceStationID = 402;
  station.AgeOfCorrection = 3.5;
  tN2kMsg msg;
  // -33.5 becomes 3330.0000,S and 151.25 becomes 15115.0000,E. Method DGNSS is written as quality
  // 2. The station's age 3.5 and ID 402 close the sentence.
  ZEL_SetN2kPGN129029(msg, 1, 19806, 12 * 3600 + 35 * 60 + 19, -33.5, 151.25, 20.5, N2kGNSSt_GPS, N2kGNSSm_DGNSS, 9,
                      0.9, 1.5, 22.1, 1, &station);
  Receive(msg);
  // VDOP is sqrt(PDOP^2 - HDOP^2): sqrt(2.25 - 0.81) = 1.20.
  EXPECT_EQ(Sentences(), (std::vector<std::string>{
                             "$ZQGGA,123519.00,3330.0000,S,15115.0000,E,2,9,0.90,20.50,M,22.10,M,3.50,402",
                             "$ZQGSA,A,,,,,,,,,,,,,,1.50,0.90,1.20",
                         }));
}

// Without 129539 the vertical DOP follows the GNSS's PDOP and HDOP.
TEST_F(N2kToN0183, GsaVerticalDopFollowsEachFix) {
  Pairs({{129029, "GSA"}});
  for (const double pdop : {1.5, 1.3}) {
    tN2kMsg msg;
    ZEL_SetN2kPGN129029(msg, 1, 19806, 3600, 1.0, 2.0, 10, N2kGNSSt_GPS, N2kGNSSm_GNSSfix, 8, 0.9, pdop, 0, 0, nullptr);
    Receive(msg);
  }
  // The second fix gives sqrt(1.69 - 0.81) = 0.938, written as 0.94. The VDOP is worked out again
  // for each fix, not kept from the first.
  EXPECT_EQ(Sentences(),
            (std::vector<std::string>{"$ZQGSA,A,,,,,,,,,,,,,,1.50,0.90,1.20", "$ZQGSA,A,,,,,,,,,,,,,,1.30,0.90,0.94"}));
}

// Autopilots ignore an APB whose status fields say "V".
TEST_F(N2kToN0183, ApbAndRmbFromCrossTrackAndNavigation) {
  Pairs({{129283, "APB"}, {129284, "APB"}, {129283, "RMB"}, {129284, "RMB"}, {127245, "XTE"}});
  Receive(Make([](tN2kMsg& m) { SetN2kPGN127245(m, 0, N2kRDO_MoveToPort, NA, 2 * Deg); }));
  // 926 m is 0.50 nm, here with direction L. The navigation data arrives later, so the pairs fed
  // by 129284 need it before they can build.
  Receive(Make([](tN2kMsg& m) { ZEL_SetN2kPGN129283(m, 1, N2kxtem_Autonomous, false, 926); }));
  Sentences();
  // The same navigation message is sent twice. The expected output below holds a single APB and a
  // single RMB.
  Receive(Make([](tN2kMsg& m) {
    ZEL_SetN2kPGN129284(m, 1, 3704, N2khr_true, false, true, N2kdct_GreatCircle, NA, -1, 45 * Deg, 50 * Deg, 3, 4, 48.5,
                        -11.25, 6 * Kn);
  }));
  Receive(Make([](tN2kMsg& m) {
    ZEL_SetN2kPGN129284(m, 1, 3704, N2khr_true, false, true, N2kdct_GreatCircle, NA, -1, 45 * Deg, 50 * Deg, 3, 4, 48.5,
                        -11.25, 6 * Kn);
  }));
  // For RMB, 3704 m is 2.00 nm, the destination 48.5,-11.25 becomes 4830.0000,N,01115.0000,W, and
  // 6 kn comes back as 6.01 kn.
  EXPECT_EQ(Sentences(), (std::vector<std::string>{
                             "$ZQAPB,A,A,0.50,L,N,A,,45.00,T,4,50.00,T",
                             "$ZQRMB,A,0.50,L,3,4,4830.0000,N,01115.0000,W,2.00,50.00,6.01,A",
                         }));
}

// ---- what the bus may send: every handler, any payload ----

// Every handler with payloads cut short, all ones (not available), and
// random bytes: no crash, and only well-formed sentences without a number
// made from a "not available" code.
TEST_F(N2kToN0183, DamagedPayloadsNeverBecomeNumbers) {
  // Every handler is paired with every builder, so any builder can meet any PGN's data.
  std::vector<tZEL_config::tN0183Entry> pairs;
  for (const tN0183OutHandlerRow& handler : N0183OutHandlerRows()) {
    for (const tN0183BuilderRow& builder : N0183BuilderRows()) {
      pairs.push_back({static_cast<long>(handler.pgn_number), std::string(builder.code)});
    }
  }
  Pairs(pairs);
  // A fixed seed makes the random payloads, and so any failure, the same on every run.
  std::mt19937 random(1);
  for (const tN0183OutHandlerRow& handler : N0183OutHandlerRows()) {
    for (int length = 0; length <= 64; ++length) {
      // A fill of -1 means random bytes; 0xFF gives the all-ones not-available codes, and 0x00
      // gives zeros.
      for (const int fill : {-1, 0xFF, 0x00}) {
        tN2kMsg msg;
        msg.Init(2, handler.pgn_number, 30, 255);
        for (int i = 0; i < length; ++i) {
          msg.AddByte(static_cast<uint8_t>(fill < 0 ? random() & 0xFF : fill));
        }
        // Each Receive advances one second, so a repeated text is not dropped as a duplicate and
        // every sentence built is checked below.
        Receive(msg);
      }
    }
  }
  const std::vector<std::string> sentences = Sentences();
  // At least one sentence must come out, otherwise the checks below would pass without testing
  // anything.
  EXPECT_FALSE(sentences.empty());
  for (const std::string& s : sentences) {
    EXPECT_EQ(s.find("1000000000"), std::string::npos) << s;
    EXPECT_EQ(s.find("nan"), std::string::npos) << s;
    EXPECT_EQ(s.find("inf"), std::string::npos) << s;
  }
}

TEST_F(N2kToN0183, ConfigurationEntriesWithoutHandlerOrBuilderAreIgnored) {
  // Initialization reports bad entries on stdout, so stdout is captured to check the two messages.
  testing::internal::CaptureStdout();
  // 127488 has no handler and XYZ has no builder; the valid GLL pair must still work next to them.
  Pairs({{127488, "RMC"}, {129025, "XYZ"}, {129025, "GLL"}});
  const std::string console = testing::internal::GetCapturedStdout();
  EXPECT_NE(console.find("N2K:  N0183 PGN Handler initialization error for 127488"), std::string::npos) << console;
  EXPECT_NE(console.find("N2k:  PGN handler missing sender for N0183 XYZ"), std::string::npos) << console;
  Receive(Make([](tN2kMsg& m) { ZEL_SetN2kPGN129025(m, 1.0, 2.0); }));
  // 1.0 and 2.0 degrees become 0100.0000,N and 00200.0000,E.
  EXPECT_EQ(Sentences(), std::vector<std::string>{"$ZQGLL,0100.0000,N,00200.0000,E,,A"});
}

}  // namespace
