// Sentences in, boat data and PGNs out: the handlers one by one, then the
// converter as the hub drives it (pairs, duplicates, groups, wind).
#include "n0183/n0183_to_n2k.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/config.h"
#include "n0183/n0183_convert.h"
#include "n0183/n0183_in_tables.h"
#include "n0183/n0183_module.h"
#include "n0183/n0183_preference.h"
#include "n0183/n0183_tracker.h"
#include "n0183/n2k_to_n0183.h"
#include "n2k/pgn_engine.h"
#include "n2k/pgn_environment.h"
#include "n2k/pgn_gnss.h"
#include "n2k/pgn_steering.h"
#include "sentence_text.h"

using n0183_test::WithChecksum;

namespace {

constexpr double NA = N2kDoubleNA;
constexpr double Deg = DegToRad;

double Value(const tN0183_double& d) { return d.value; }

// The gateway's inbound converter with the given pairs; every message it
// sends is kept. Globals are put back afterwards.
class N0183ToN2k : public testing::Test {
 protected:
  // Each test starts from empty boat data, a zero sequence identifier and an empty tracker list,
  // because the converter reads all three as globals. The gateway is switched on and its output
  // tap feeds `sent`, so the messages can be checked without a bus.
  void SetUp() override {
    BDi = tN0183BoatData{};
    SID = 0;
    N0183in_Tracker.ClearList();
    N0183_gateway_is_active = true;
    N0183_Output_Tap = [this](const tN2kMsg& msg) { sent.push_back(msg); };
  }
  // The tap is dropped first so that nothing converted later pushes into a fixture that no longer
  // exists. The configuration is emptied before the handlers are rebuilt, so the next test starts
  // with no pairs.
  void TearDown() override {
    N0183_Output_Tap = nullptr;
    N0183_gateway_is_active = false;
    configuration.N0183_in.clear();
    Initialize_N0183_In_Handlers();
    N0183in_Tracker.ClearList();
    BDi = tN0183BoatData{};
  }

  // The handler table is built from the configured pairs of PGN and sentence type. Call this
  // before any Receive, and again whenever the pairs change, as
  // HeadingIsCompletedAndFollowsItsSource does halfway through.
  void Pairs(std::vector<tZEL_config::tN0183Entry> pairs) {
    configuration.N0183_in = std::move(pairs);
    Initialize_N0183_In_Handlers();
  }
  // A sentence as the hub hands it over; a second later, so it is never a
  // duplicate.
  void Receive(const std::string& body) {
    // One second keeps identical texts outside the tracker's duplicate window, which the first
    // converter test shows to be 950 ms.
    clock.Advance(std::chrono::seconds(1));
    tZEL_N0183msg msg;
    // A failed ASSERT here returns only from Receive and the test goes on. The streamed body names
    // the sentence that would not parse.
    ASSERT_TRUE(msg.Set_Message(WithChecksum(body))) << body;
    Handle_NMEA0183Msg(msg);
  }
  // The PGNs are returned in send order, so a comparison checks the order as well as which PGNs
  // went out.
  std::vector<unsigned long> SentPGNs() const {
    std::vector<unsigned long> pgns;
    for (const tN2kMsg& m : sent) pgns.push_back(m.PGN);
    return pgns;
  }

  // The fixture moves time only through clock.Advance, which keeps the duplicate and preference
  // timing the same on every run.
  zel::tScopedManualClock clock;
  // Every message handed to the tap is kept, in arrival order. Tests clear it between cases.
  std::vector<tN2kMsg> sent;
};

// ---- handlers: a sentence in, the boat data items out ----

struct tHandlerCase {
  // This name goes into SCOPED_TRACE so that a failure names its case.
  const char* name;
  // The sentence is given without its checksum; WithChecksum adds it before parsing.
  const char* body;
  // This is what the handler itself returns, which is not always whether it stored anything. An
  // RMC with status V returns false but still records the status.
  bool result;
  // The check runs after the handler and reads the global BDi.
  std::function<void()> check;
};

// Each case starts from empty boat data, so no value leaks in from an earlier case. The sentence
// code is looked up in the inbound handler rows and that handler is called directly, without the
// converter, tracker or pairs. An ASSERT failing inside the loop returns from the whole function,
// so the remaining cases are skipped.
void RunHandlerCases(const std::vector<tHandlerCase>& cases) {
  for (const tHandlerCase& c : cases) {
    SCOPED_TRACE(c.name);
    BDi = tN0183BoatData{};
    tZEL_N0183msg msg;
    ASSERT_TRUE(msg.Set_Message(WithChecksum(c.body)));
    const std::string_view code = msg.id.view();
    const tN0183HandlerRow* row = nullptr;
    for (const tN0183HandlerRow& r : N0183InHandlerRows()) {
      // There is no break, so if a code appeared in two rows the last one would be used.
      if (r.code == code) row = &r;
    }
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->HandlerFunction(msg), c.result);
    c.check();
  }
  // The boat data is emptied again so the next test does not see this test's values.
  BDi = tN0183BoatData{};
}

TEST(N0183Handlers, PositionTimeAndCourse) {
  RunHandlerCases({
      {"RMC", "$GPRMC,123519.50,A,4807.038,N,01131.000,W,022.4,084.4,230324,003.1,W,A", true,
       [] {
         // 12:35:19.50 gives 12*3600 + 35*60 + 19.5 = 45319.5 seconds since midnight.
         EXPECT_DOUBLE_EQ(Value(BDi.Time), 12 * 3600 + 35 * 60 + 19.5);
         EXPECT_EQ(BDi.GPS_Status.value, 'A');
         // 4807.038 is degrees and minutes: 48 + 7.038/60 = 48.1173 degrees.
         EXPECT_NEAR(Value(BDi.CurrentLatitude), 48 + 7.038 / 60, 1e-12);
         EXPECT_NEAR(Value(BDi.CurrentLongitude), -(11 + 31.0 / 60), 1e-12);
         // Knots become metres per second: 22.4 * 0.514444 ≈ 11.524.
         EXPECT_NEAR(Value(BDi.SpeedOverGround), 22.4 * 0.514444, 1e-5);
         // A variation to the W is stored as a negative angle.
         EXPECT_NEAR(Value(BDi.MagneticVariation), -3.1 * Deg, 1e-6);
         EXPECT_NEAR(BDi.CourseOverGround.true_bearing.value, 84.4 * Deg, 1e-6);
         EXPECT_NEAR(BDi.CourseOverGround.magnetic_bearing.value, 87.5 * Deg, 1e-6);  // 3.1 W added
         EXPECT_EQ(BDi.Heading.true_bearing.value, NA) << "where the boat goes is not where it points";
         EXPECT_EQ(BDi.Date.value, 19805);  // 2024-03-23
         EXPECT_EQ(BDi.FAAModeIndicator.value, 'A');
       }},
      {"RMC without a fix sends nothing", "$GPRMC,000000,V,4807.038,N,01131.000,W,,,230324,,,N", false,
       [] {
         // Status V makes the handler return false, yet the status itself is still stored. The
         // position and the date are not.
         EXPECT_EQ(BDi.GPS_Status.value, 'V');
         EXPECT_EQ(Value(BDi.CurrentLatitude), NA);
         EXPECT_EQ(BDi.Date.value, N2kUInt16NA);
       }},
      {"RMC with an impossible date keeps the date", "$GPRMC,1,A,,,,,,,321394,,", true,
       [] { EXPECT_EQ(BDi.Date.value, N2kUInt16NA); }},
      {"a latitude beyond the pole is refused", "$GPRMC,1,A,9500.000,N,00100.000,E,1,1,010120,,", true,
       [] {
         // 9500.000 N would be 95 degrees, so the latitude is refused. The longitude of 1 degree E
         // is still stored and the handler still returns true.
         EXPECT_EQ(Value(BDi.CurrentLatitude), NA);
         EXPECT_NEAR(Value(BDi.CurrentLongitude), 1.0, 1e-12);
       }},
      {"positions keep their last digits",
       "$GNGGA,003832.00,4404.1271062,N,12118.8438377,W,4,12,0.8,1102.3,f,-20.1,M,1.2,0031", true,
       [] {
         // Seven decimals of minutes are kept to within 1e-10 degrees.
         EXPECT_NEAR(Value(BDi.CurrentLatitude), 44 + 4.1271062 / 60, 1e-10);
         EXPECT_NEAR(Value(BDi.CurrentLongitude), -(121 + 18.8438377 / 60), 1e-10);
         EXPECT_EQ(BDi.GNSSmethod.value, N2kGNSSm_RTKFixed);
         EXPECT_EQ(BDi.SatelliteCount.value, 12);
         EXPECT_NEAR(Value(BDi.HDOP), 0.8, 1e-6);
         // The unit field here is f, so 1102.3 is read as feet: 1102.3 * 0.3048 ≈ 335.98 m.
         EXPECT_NEAR(Value(BDi.Altitude), 1102.3 * 0.3048, 1e-3);
         EXPECT_NEAR(Value(BDi.GeoidalSeparation), -20.1, 1e-5);
         EXPECT_NEAR(Value(BDi.DifferentialAge), 1.2, 1e-6);
         EXPECT_EQ(BDi.DifferentialReference.value, 31);
         EXPECT_EQ(BDi.GPSReferenceCount.value, 1) << "the differential station";
         // Station 0031 becomes ID 31, and its age of 1.2 s fills the first reference slot as
         // well.
         EXPECT_EQ(BDi.GPS_ReferenceIDs[0].value, 31);
         EXPECT_NEAR(Value(BDi.GPS_ReferenceAgeOfCorrection[0]), 1.2, 1e-6);
       }},
      {"GLL not valid", "$GPGLL,4916.45,N,12311.12,W,225444,V", false,
       [] { EXPECT_EQ(Value(BDi.CurrentLatitude), NA); }},
      {"GLL", "$GPGLL,4916.45,S,12311.12,E,225444,A,D", true,
       [] {
         // S makes the latitude negative and E keeps the longitude positive.
         EXPECT_NEAR(Value(BDi.CurrentLatitude), -(49 + 16.45 / 60), 1e-12);
         EXPECT_NEAR(Value(BDi.CurrentLongitude), 123 + 11.12 / 60, 1e-12);
         // 22:54:44 gives 79200 + 3240 + 44 = 82484 s.
         EXPECT_DOUBLE_EQ(Value(BDi.Time), 22 * 3600 + 54 * 60 + 44);
         EXPECT_EQ(BDi.FAAModeIndicator.value, 'D');
       }},
      {"VTG: the second speed counts when the first is empty", "$GPVTG,054.7,T,034.4,M,,N,010.2,K", true,
       [] {
         EXPECT_NEAR(BDi.CourseOverGround.true_bearing.value, 54.7 * Deg, 1e-6);
         EXPECT_NEAR(BDi.CourseOverGround.magnetic_bearing.value, 34.4 * Deg, 1e-6);  // given, not derived
         // The knots field is empty, so the km/h field is used: 10.2 * 0.277778 ≈ 2.833 m/s.
         EXPECT_NEAR(Value(BDi.SpeedOverGround), 10.2 * 0.277778, 1e-5);
       }},
      {"ZDA", "$GPZDA,201530.00,04,07,2002,-05,30", true,
       [] {
         // 20:15:30 gives 72930 s.
         EXPECT_DOUBLE_EQ(Value(BDi.Time), 20 * 3600 + 15 * 60 + 30);
         EXPECT_EQ(BDi.Date.value, 11872);  // 2002-07-04
         // The zone fields -05 and 30 give -5*60 - 30 = -330 minutes, so the minutes take the sign
         // of the hours.
         EXPECT_DOUBLE_EQ(Value(BDi.LocalTimeDelta), -330);
       }},
  });
}

TEST(N0183Handlers, GgaFixQualityIsTheMethod) {
  const struct {
    const char* quality;
    uint8_t method;
  } cases[] = {
      {"0", N2kGNSSm_noGNSS},   {"1", N2kGNSSm_GNSSfix},   {"2", N2kGNSSm_DGNSS},     {"4", N2kGNSSm_RTKFixed},
      {"5", N2kGNSSm_RTKFloat}, {"6", N2kGNSSm_Estimated}, {"8", N2kGNSSm_Simulator}, {"9", N2kGNSSm_Unavailable},
  };
  // Handle_GGA is called directly and BDi is not reset between qualities, so each case overwrites
  // the method left by the one before.
  for (const auto& c : cases) {
    tZEL_N0183msg msg;
    ASSERT_TRUE(msg.Set_Message(WithChecksum(std::string("$GPGGA,003832.000,4404.1271062,N,12118.8438377,W,") +
                                             c.quality + ",14,0.8,1127.630,M,-20.300,M,1.000,0000")));
    // The handler returns true for every quality listed, quality 0 included.
    EXPECT_TRUE(Handle_GGA(msg));
    EXPECT_EQ(BDi.GNSSmethod.value, c.method) << "quality " << c.quality;
  }
  // The boat data is emptied by hand because this test has no fixture to do it.
  BDi = tN0183BoatData{};
}

TEST(N0183Handlers, Satellites) {
  RunHandlerCases({
      {"GSA", "$GPGSA,M,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1", true,
       [] {
         // Mode 3 gives a 3D solution, and M for manual makes the desired mode the same as the
         // actual one.
         EXPECT_EQ(BDi.GPSMode, N2kGNSSdm_3D);
         EXPECT_EQ(BDi.GPSDesiredMode, N2kGNSSdm_3D);
         EXPECT_EQ(BDi.GPSReferenceCount.value, 255) << "satellites in use are no reference stations";
         // The DOPs are read in the order PDOP 2.5, HDOP 1.3, VDOP 2.1.
         EXPECT_NEAR(Value(BDi.PDOP), 2.5, 1e-6);
         EXPECT_NEAR(Value(BDi.VDOP), 2.1, 1e-6);
       }},
      {"GSA automatic 2D", "$GPGSA,A,2,,,,,,,,,,,,,,,", true,
       [] {
         EXPECT_EQ(BDi.GPSMode, N2kGNSSdm_2D);
         // A for automatic gives the desired mode Auto, while the actual mode comes from the 2.
         EXPECT_EQ(BDi.GPSDesiredMode, N2kGNSSdm_Auto);
       }},
      {"GSV whole in one sentence", "$GPGSV,1,1,02,07,79,048,42,02,51,062,", true,
       [] {
         // A group of one sentence is stored at once. Index 1 holds the second satellite, PRN 02.
         EXPECT_EQ(BDi.GSVCount.value, 2);
         EXPECT_EQ(BDi.GSV_PRN[1], 2);
         EXPECT_NEAR(BDi.GSV_Azimuth[0], 48 * Deg, 1e-6);
         EXPECT_EQ(BDi.GSV_SignalToNoise[0], 42);
         // An empty signal-to-noise field is stored as 255.
         EXPECT_EQ(BDi.GSV_SignalToNoise[1], 255);
       }},
      {"GSV without counts", "$GPGSV,1,,02,07,79,048,42", false, [] {}},
  });
}

TEST(N0183Handlers, HeadingWindAndWater) {
  RunHandlerCases({
      {"HDG", "$HCHDG,98.3,0.6,E,12.6,W", true,
       [] {
         // HDG's heading is stored on the magnetic side only.
         EXPECT_NEAR(BDi.Heading.magnetic_bearing.value, 98.3 * Deg, 1e-6);
         EXPECT_EQ(BDi.Heading.true_bearing.value,
                   NA);  // set directly, not completed
         // A deviation to the E is positive and a variation to the W is negative.
         EXPECT_NEAR(Value(BDi.MagneticDeviation), 0.6 * Deg, 1e-6);
         EXPECT_NEAR(Value(BDi.MagneticVariation), -12.6 * Deg, 1e-6);
       }},
      {"HSC without either pair", "$GPHSC,,T,,M", false, [] {}},
      {"HDT without a heading", "$GPHDT,,T", false, [] { EXPECT_EQ(BDi.Heading.true_bearing.value, NA); }},
      {"MWV apparent", "$WIMWV,214.8,R,0.1,K,A", true,
       [] {
         // R gives the apparent reference, and K is km/h: 0.1 * 0.277778 m/s.
         EXPECT_NEAR(Value(BDi.WindRelativeAngle), 214.8 * Deg, 1e-6);
         EXPECT_EQ(BDi.WindReference, N2kWind_Apparent);
         EXPECT_NEAR(Value(BDi.WindSpeed), 0.1 * 0.277778, 1e-6);
       }},
      {"MWV true is from the bow, not from north", "$WIMWV,45.0,T,10.0,N,A", true,
       [] {
         // MWV with T is stored as an angle from the bow, so the bearing from north stays NA and
         // the reference is True_boat.
         EXPECT_NEAR(Value(BDi.WindTrueRelativeAngle), 45 * Deg, 1e-6);
         EXPECT_EQ(BDi.WindBearing.true_bearing.value, NA);
         EXPECT_EQ(BDi.WindReference, N2kWind_True_boat);
       }},
      {"MWV not valid", "$WIMWV,45.0,T,10.0,N,V", false, [] { EXPECT_EQ(Value(BDi.WindSpeed), NA); }},
      {"VWR to port", "$IIVWR,30.0,L,10.0,N,5.1,M,18.5,K", true,
       [] {
         // The handler keeps 30 together with the side L. The angle is only turned to 330 when the
         // PGN is sent, as the wind test below shows.
         EXPECT_NEAR(Value(BDi.WindRelativeAngle), 30 * Deg, 1e-6);
         EXPECT_EQ(BDi.WindRelativeToBow.value, 'L');
         // N, M and K are all present, so the K pair comes last and wins: 18.5 km/h ≈ 5.139 m/s.
         EXPECT_NEAR(Value(BDi.WindSpeed), 18.5 * 0.277778,
                     1e-5);  // each present pair overwrites
       }},
      {"DBT: the first pair with a value", "$SDDBT,,f,3.5,M,1.9,F", true,
       [] { EXPECT_NEAR(Value(BDi.Depth), 3.5, 1e-6); }},
      {"DTM: offsets in minutes", "$GPDTM,W84,,0.5,S,1.5,W,2.0,W84", true,
       [] {
         // The local datum is padded to four characters, while the reference datum keeps its
         // three.
         EXPECT_EQ(BDi.LocalDatumCode.value, "W84 ");
         // The offsets are minutes of arc: 0.5' S gives -0.5/60 degrees and 1.5' W gives -1.5/60
         // degrees.
         EXPECT_NEAR(Value(BDi.DeltaLatitude), -0.5 / 60, 1e-9);
         EXPECT_NEAR(Value(BDi.DeltaLongitude), -1.5 / 60, 1e-9);
         EXPECT_EQ(BDi.ReferenceDatumCode.value, "W84");
       }},
      {"MTW empty", "$YXMTW,,C", false, [] { EXPECT_EQ(Value(BDi.WaterTemperature), NA); }},
      {"MDA",
       "$WIMDA,30.0,I,1.016,B,21.5,C,18.0,C,65.0,,12.0,C,270.0,T,275.0,M,10.0,"
       "N,5.1,M",
       true,
       [] {
         // The expected value is 101600 Pa, which is 1.016 bar; the inch field 30.0 would come to
         // about 101592 Pa, outside the tolerance of 1.
         EXPECT_NEAR(Value(BDi.BarometricPressure), 101600, 1);
         // Celsius becomes kelvin: 21.5 + 273.15 = 294.65, and water 18.0 becomes 291.15.
         EXPECT_NEAR(Value(BDi.AirTemperature), 294.65, 1e-4);
         EXPECT_NEAR(Value(BDi.WaterTemperature), 291.15, 1e-4);
         EXPECT_NEAR(Value(BDi.RelativeHumidity), 65, 1e-5);
         // MDA's wind direction from true north is stored as a bearing with the True_North
         // reference. Its speed comes from the M field, 5.1 m/s.
         EXPECT_NEAR(BDi.WindBearing.true_bearing.value, 270 * Deg, 1e-6);
         EXPECT_EQ(BDi.WindReference, N2kWind_True_North);
         EXPECT_NEAR(Value(BDi.WindSpeed), 5.1, 1e-6);
       }},
      {"VBW with the ground speeds invalid", "$VMVBW,5.0,-0.2,A,6.0,0.1,V", true,
       [] {
         // The water speeds have status A and are taken. The ground speeds have status V and stay
         // NA, and the handler still returns true.
         EXPECT_NEAR(Value(BDi.LongitudinalWaterSpeed), 5 * 0.514444, 1e-5);
         EXPECT_NEAR(Value(BDi.TransverseWaterSpeed), -0.2 * 0.514444, 1e-6);
         EXPECT_EQ(Value(BDi.LongitudinalGroundSpeed), NA);
       }},
      {"VBW with both invalid", "$VMVBW,5.0,-0.2,V,6.0,0.1,V", false, [] {}},
      {"RSA: an invalid side is unknown", "$IIRSA,10.5,A,-3.0,V", true,
       [] {
         // Starboard has status A and is stored. Port has status V and stays NA.
         EXPECT_NEAR(Value(BDi.StarboardRudderAngle), 10.5 * Deg, 1e-6);
         EXPECT_EQ(Value(BDi.PortRudderAngle), NA);
       }},
      {"RSA with neither side", "$IIRSA,10.5,V,,", false, [] {}},
      {"ROT not valid", "$TIROT,35.6,V", false, [] { EXPECT_EQ(Value(BDi.RateOfTurn), NA); }},
      {"ROT", "$TIROT,-60.0,A", true, [] { EXPECT_NEAR(Value(BDi.RateOfTurn), -60 * 2.90888e-4, 1e-9); }},
  });
}

TEST(N0183Handlers, NavigationAndEngines) {
  RunHandlerCases({
      {"RMB not valid", "$GPRMB,V,0.66,L,003,004,4917.24,N,12309.57,W,001.3,052.5,000.5,V", false, [] {}},
      {"RMB: origin, then destination", "$GPRMB,A,0.66,L,003,004,4917.24,N,12309.57,W,001.3,052.5,000.5,V,A", true,
       [] {
         // 0.66 nautical miles * 1852 = 1222.32 m.
         EXPECT_NEAR(Value(BDi.CrossTrackError), 0.66 * 1852, 1e-3);
         // L is stored as 2, and R in APB is stored as 1.
         EXPECT_EQ(BDi.DirectionToSteer.value, 2);
         // The fields 003 and 004 become the origin ID 3 and the destination ID 4.
         EXPECT_DOUBLE_EQ(Value(BDi.OriginID), 3);
         EXPECT_DOUBLE_EQ(Value(BDi.DestinationID), 4);
         EXPECT_NEAR(Value(BDi.DestinationLatitude), 49 + 17.24 / 60, 1e-12);
         EXPECT_NEAR(Value(BDi.DistanceToDestination), 1.3 * 1852, 1e-3);
         EXPECT_NEAR(BDi.BearingToDestination.true_bearing.value, 52.5 * Deg, 1e-6);
         // This field is a plain double, not a tN0183_double, so it is compared without Value: 0.5
         // kn ≈ 0.257 m/s.
         EXPECT_NEAR(BDi.WaypointClosingVelocity, 0.5 * 0.514444, 1e-6);
         // The arrival status V gives false.
         EXPECT_FALSE(BDi.ArrivalCircleEntered.value);
       }},
      {"APB", "$GPAPB,A,A,0.10,R,N,V,V,011,M,DEST,011,M,011,M,A", true,
       [] {
         EXPECT_TRUE(BDi.LoranBlinkOK.value);
         // 0.10 N gives 0.10 * 1852 = 185.2 m.
         EXPECT_NEAR(Value(BDi.CrossTrackError), 185.2, 1e-3);
         EXPECT_EQ(BDi.DirectionToSteer.value, 1);
         // 011 M is stored on the magnetic side of the bearing from origin to destination.
         EXPECT_NEAR(BDi.BearingOriginToDestination.magnetic_bearing.value, 11 * Deg, 1e-6);
         EXPECT_DOUBLE_EQ(Value(BDi.DestinationID), 0);  // a name is no number
       }},
      {"XTE", "$GPXTE,A,A,0.67,L,N,D", true,
       [] {
         // 0.67 * 1852 = 1240.84 m.
         EXPECT_NEAR(Value(BDi.CrossTrackError), 0.67 * 1852, 1e-3);
         EXPECT_EQ(BDi.FAAModeIndicator.value, 'D');
       }},
      {"RPM", "$IIRPM,S,1,1500,10.0,A", true,
       [] {
         // Engine 1 is recorded as the last one updated, and its values go to index 1.
         EXPECT_EQ(BDi.LastEngineUpdate.value, 1);
         EXPECT_NEAR(Value(BDi.EngineRPM[1]), 1500, 1e-6);
         EXPECT_NEAR(Value(BDi.PropPitch[1]), 10, 1e-6);
       }},
      {"RPM of an engine beyond the fifth", "$IIRPM,S,5,1500,10.0,A", false,
       [] { EXPECT_EQ(BDi.LastEngineUpdate.value, 255); }},
      {"RPM without pitch", "$IIRPM,E,0,900,,A", false, [] { EXPECT_EQ(Value(BDi.PropPitch[0]), NA); }},
  });
}

// ---- the converter ----

TEST_F(N0183ToN2k, PairsRunInConfiguredOrderAndDuplicatesAreNotConvertedAgain) {
  // One RMC serves both pairs, and the PGNs go out in the configured order, 129026 before 129025.
  Pairs({{129026, "RMC"}, {129025, "RMC"}});
  const std::string rmc = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,,";
  Receive(rmc);
  EXPECT_EQ(SentPGNs(), (std::vector<unsigned long>{129026, 129025}));

  // The sentence is handed over directly, not through Receive, so only 500 ms pass and the same
  // text falls inside the window.
  tZEL_N0183msg again;
  ASSERT_TRUE(again.Set_Message(WithChecksum(rmc)));
  clock.Advance(std::chrono::milliseconds(500));
  Handle_NMEA0183Msg(again);
  EXPECT_EQ(sent.size(), 2U) << "the same text within 950 ms";

  // A new time and one more second make a changed sentence, so both pairs send again: 2 + 2 = 4
  // messages.
  Receive("$GPRMC,123520,A,4807.038,N,01131.000,E,022.4,084.4,230394,,");
  EXPECT_EQ(sent.size(), 4U);
  double latitude, longitude;
  ASSERT_TRUE(ZEL_ParseN2kPGN129025(sent.back(), latitude, longitude));
  // 48 + 7.038/60 = 48.1173 degrees.
  EXPECT_NEAR(latitude, 48.1173, 1e-6);
}

TEST_F(N0183ToN2k, OwnTalkerShortSentencesAndUnpairedTypesAreTrackedNotConverted) {
  Pairs({{129025, "GLL"}});
  Receive("$ZQGLL,4916.45,N,12311.12,W,225444,A");  // the gateway's own talker
  Receive("$GPGLL,4916.45,N,12311.12,W");           // fewer fields than a GLL has
  // RMC has no pair. It is tracked, but marked as not handled.
  Receive("$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,,");
  EXPECT_TRUE(sent.empty());
  const auto& list = N0183in_Tracker.SentenceList();
  // The keys are a start character, the three-letter type and a fifth character, here a space.
  // Between them the own-talker GLL and the short GLL leave a single GLL entry.
  ASSERT_EQ(list.size(), 2U);
  EXPECT_TRUE(list.contains("$GLL "));
  EXPECT_FALSE(list.at("$RMC ").handled);

  // Once the gateway is inactive, sentences are dropped before the tracker ever sees them.
  N0183_gateway_is_active = false;
  N0183in_Tracker.ClearList();
  Receive("$GPGLL,4916.45,N,12311.12,W,225444,A");
  EXPECT_TRUE(sent.empty());
  EXPECT_TRUE(N0183in_Tracker.SentenceList().empty()) << "an inactive gateway does not even track";
}

TEST_F(N0183ToN2k, OnlyThePreferredSourceIsConvertedWhileItSpeaks) {
  Pairs({{129025, "RMC"}});
  // The preference text names the type, then the talker: RMC from GP.
  ASSERT_TRUE(N0183_Preferences.Add("RMC GP"));
  Receive("$GPRMC,1,A,4807.038,N,01131.000,E,,,,,");
  // While GP speaks, the GN sentence at 49 degrees N is not converted.
  Receive("$GNRMC,1,A,4900.000,N,01131.000,E,,,,,");
  Receive("$GPRMC,2,A,4807.038,N,01131.000,E,,,,,");
  // The global preference is cleared before any ASSERT, so a failing assertion cannot leave it set
  // for later tests.
  N0183_Preferences.Clear();
  ASSERT_EQ(sent.size(), 2U);
  double latitude, longitude;
  for (const tN2kMsg& msg : sent) {
    ASSERT_TRUE(ZEL_ParseN2kPGN129025(msg, latitude, longitude));
    EXPECT_NEAR(latitude, 48.1173, 1e-6);
  }
}

TEST_F(N0183ToN2k, MissingHandlersAndSendersAreToldAndIgnored) {
  // Initialize_N0183_In_Handlers reports its errors on stdout, so the output is captured around
  // Pairs.
  testing::internal::CaptureStdout();
  Pairs({{129025, "XYZ"}, {99999, "RMC"}, {129025, "GLL"}});
  const std::string out = testing::internal::GetCapturedStdout();
  // The two messages start with different capitals, N2K and N2k, and are matched exactly.
  EXPECT_NE(out.find("N2K:  N0183 Handler initialization error for XYZ\n"), std::string::npos);
  EXPECT_NE(out.find("N2k:  N0183 handler missing sender for PGN 99999\n"), std::string::npos);
  Receive("$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,,");
  Receive("$GPGLL,4916.45,N,12311.12,W,225444,A");
  // XYZ has no handler and PGN 99999 has no sender, so only the GLL pair sends.
  EXPECT_EQ(SentPGNs(), (std::vector<unsigned long>{129025}));
}

TEST_F(N0183ToN2k, SatellitesGoOutOnceTheGroupIsWhole) {
  Pairs({{129540, "GSV"}});
  const std::string one = "$GPGSV,3,1,09,01,40,083,46,02,17,308,41,12,07,344,39,14,22,228,45";
  const std::string two = "$GPGSV,3,2,09,15,10,050,30,17,60,100,40,19,15,200,35,22,45,300,44";
  const std::string three = "$GPGSV,3,3,09,24,05,020,25";
  Receive(one);
  Receive(two);
  // Two of three sentences make no whole group, so nothing is sent yet.
  EXPECT_TRUE(sent.empty());
  Receive(three);
  ASSERT_EQ(sent.size(), 1U);
  uint8_t sid, mode, count;
  tSatelliteInfo satellites[12];
  ASSERT_TRUE(ZEL_ParseN2kPGN129540(sent[0], sid, mode, count, satellites, 12));
  EXPECT_EQ(count, 9);
  // The ninth satellite, PRN 24, comes from sentence 3. Index 4 is the first satellite of sentence
  // 2, PRN 15 at 10 degrees elevation.
  EXPECT_EQ(satellites[8].PRN, 24);
  EXPECT_NEAR(satellites[4].Elevation, 10 * Deg, 1e-4);

  // Sentence 2 lost: nothing, and the next sentence 1 starts again.
  sent.clear();
  Receive("$GPGSV,3,1,09,01,41,083,46,02,17,308,41,12,07,344,39,14,22,228,45");
  // Without sentence 2 the group is never whole, and the third sentence sends nothing.
  Receive("$GPGSV,3,3,09,24,06,020,25");
  EXPECT_TRUE(sent.empty());
  // A fresh sentence 1 starts the group again, and two and three then complete it.
  Receive("$GPGSV,3,1,09,01,42,083,46,02,17,308,41,12,07,344,39,14,22,228,45");
  Receive(two);
  Receive(three);
  EXPECT_EQ(sent.size(), 1U);

  // More satellites in view than a message carries: whole at its last sentence.
  sent.clear();
  // The four sentences announce 14 satellites. The count read back below is 12.
  Receive("$GPGSV,4,1,14,01,40,083,46,02,17,308,41,03,07,344,39,04,22,228,45");
  Receive("$GPGSV,4,2,14,05,40,083,46,06,17,308,41,07,07,344,39,08,22,228,45");
  Receive("$GPGSV,4,3,14,09,40,083,46,10,17,308,41,11,07,344,39,12,22,228,45");
  EXPECT_TRUE(sent.empty());
  Receive("$GPGSV,4,4,14,13,40,083,46,14,17,308,41");
  ASSERT_EQ(sent.size(), 1U);
  ASSERT_TRUE(ZEL_ParseN2kPGN129540(sent[0], sid, mode, count, satellites, 12));
  EXPECT_EQ(count, 12);

  // A newer receiver ends each sentence with a signal ID: no satellite, so
  // the group is whole at its last sentence, with the last two in it.
  sent.clear();
  // The trailing 1 is one field more than the four satellites, and is read as no satellite: 4 + 4
  // + 2 = 10.
  Receive("$GPGSV,3,1,10,25,70,260,46,02,55,052,,12,53,162,46,20,52,107,,1");
  Receive("$GPGSV,3,2,10,11,52,053,,29,46,296,43,05,40,146,47,31,18,304,,1");
  EXPECT_TRUE(sent.empty());
  Receive("$GPGSV,3,3,10,18,11,233,,06,09,052,,1");
  ASSERT_EQ(sent.size(), 1U);
  ASSERT_TRUE(ZEL_ParseN2kPGN129540(sent[0], sid, mode, count, satellites, 12));
  std::vector<int> prns;
  for (uint8_t i = 0; i < count; ++i) prns.push_back(satellites[i].PRN);
  // The satellites keep the order they had across the sentences.
  EXPECT_EQ(prns, (std::vector<int>{25, 2, 12, 20, 11, 29, 5, 31, 18, 6}));
}

TEST_F(N0183ToN2k, HeadingIsCompletedAndFollowsItsSource) {
  // HDT feeds both the heading and the variation PGNs. HDG feeds the heading only.
  Pairs({{127250, "HDG"}, {127250, "HDT"}, {127258, "HDT"}});
  Receive("$HCHDG,,,,5.0,E");  // no heading yet: nothing to send
  // The variation of 5 E left by the HDG turns the true 10 into magnetic 10 - 5 = 5 degrees. It
  // goes out together with 127258.
  Receive("$GPHDT,10.0,T");
  uint8_t sid;
  double heading, deviation, variation;
  tN2kHeadingReference reference;
  ASSERT_EQ(SentPGNs(), (std::vector<unsigned long>{127250, 127258}));
  ASSERT_TRUE(ParseN2kPGN127250(sent[0], sid, heading, deviation, variation, reference));
  EXPECT_EQ(reference, N2khr_magnetic);
  EXPECT_NEAR(heading, 5 * Deg, 1e-4);
  EXPECT_NEAR(variation, 5 * Deg, 1e-4);

  // A magnetic side that was only derived follows the true heading.
  Receive("$GPHDT,20.0,T");
  // The second HDT sends both PGNs again, and the magnetic side becomes 20 - 5 = 15 degrees.
  ASSERT_EQ(sent.size(), 4U);
  ASSERT_TRUE(ParseN2kPGN127250(sent[2], sid, heading, deviation, variation, reference));
  EXPECT_NEAR(heading, 15 * Deg, 1e-4);

  // A variation comes from a bearing known both ways when none was given.
  BDi = tN0183BoatData{};
  sent.clear();
  Pairs({{127258, "VTG"}});
  // The course is given both ways, 54.7 T and 44.7 M, so the variation is calculated as 54.7 -
  // 44.7 = 10 degrees E.
  Receive("$GPVTG,054.7,T,044.7,M,005.5,N,010.2,K");
  ASSERT_EQ(sent.size(), 1U);
  tN2kMagneticVariation source;
  uint16_t days;
  ASSERT_TRUE(ZEL_ParseN2kPGN127258(sent[0], sid, source, days, variation));
  EXPECT_EQ(source, N2kmagvar_Calc);
  EXPECT_NEAR(variation, 10 * Deg, 1e-4);
}

// A GPS's course and a compass's heading arrive side by side (hemi.log):
// each PGN carries its own, and a compass without a heading sends none.
TEST_F(N0183ToN2k, CourseAndHeadingStayApart) {
  Pairs({{129026, "VTG"}, {127250, "HDT"}});
  Receive("$GPVTG,330.63,T,345.26,M,0.05,N,0.09,K,A");
  // An HDT with an empty heading sends nothing.
  Receive("$GPHDT,,T");
  ASSERT_EQ(SentPGNs(), (std::vector<unsigned long>{129026}));
  Receive("$GPHDT,12.5,T");
  ASSERT_EQ(SentPGNs(), (std::vector<unsigned long>{129026, 127250}));
  uint8_t sid;
  double heading, deviation, variation, course, speed;
  tN2kHeadingReference reference;
  ASSERT_TRUE(ParseN2kPGN127250(sent[1], sid, heading, deviation, variation, reference));
  // The course known both ways gave the variation; the heading goes out magnetic with it.
  EXPECT_NEAR(variation, (330.63 - 345.26) * Deg, 1e-4);
  // The magnetic heading is the true one minus the variation: 12.5 - (330.63 - 345.26) = 27.13
  // degrees.
  EXPECT_NEAR(heading, (12.5 + 345.26 - 330.63) * Deg, 1e-4);
  EXPECT_EQ(reference, N2khr_magnetic);
  ASSERT_TRUE(ZEL_ParseN2kPGN129026(sent[0], sid, reference, course, speed));
  EXPECT_NEAR(course, 330.63 * Deg, 1e-4);
  // The course goes out true even though its magnetic side is known.
  EXPECT_EQ(reference, N2khr_true);
}

// HDG's heading is the sensor's: 127250 carries it with HDG's deviation, as
// a receiver needs both for the magnetic heading. A heading from another
// sentence has its deviation applied already, and an HDG without one has none.
TEST_F(N0183ToN2k, HdgDeviationGoesWithItsHeading) {
  Pairs({{127250, "HDG"}, {127250, "HDM"}});
  const struct {
    const char* sentence;
    double heading, deviation, variation;  // degrees; deviation NAN: none
  } cases[] = {
      {"$HCHDG,208.4,2.1,E,12.6,E", 208.4, 2.1, 12.6},
      {"$HCHDM,210.3,M", 210.3, NAN, 12.6},
      {"$HCHDG,101.1,3.0,W,7.1,W", 101.1, -3.0, -7.1},
      {"$HCHDG,101.2,,,7.1,W", 101.2, NAN, -7.1},
  };
  // BDi is not reset between the cases. The HDM case has no variation of its own and gets 12.6
  // from the HDG before it. The last case gets no deviation, although the case before it gave
  // -3.0.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sentence);
    sent.clear();
    Receive(c.sentence);
    ASSERT_EQ(SentPGNs(), (std::vector<unsigned long>{127250}));
    uint8_t sid;
    double heading, deviation, variation;
    tN2kHeadingReference reference;
    ASSERT_TRUE(ParseN2kPGN127250(sent[0], sid, heading, deviation, variation, reference));
    EXPECT_EQ(reference, N2khr_magnetic);
    EXPECT_NEAR(heading, c.heading * Deg, 1e-4);
    EXPECT_NEAR(variation, c.variation * Deg, 1e-4);
    // NAN in the table stands for no deviation. The PGN must then carry the NA sentinel.
    if (std::isnan(c.deviation)) {
      EXPECT_EQ(deviation, N2kDoubleNA);
    } else {
      EXPECT_NEAR(deviation, c.deviation * Deg, 1e-4);
    }
  }
}

TEST_F(N0183ToN2k, WindGoesOutAsTheSentenceMeantIt) {
  Pairs({{130306, "MWV"}, {130306, "VWR"}, {130306, "MWD"}});
  struct tCase {
    const char* body;
    tN2kWindReference reference;
    double angle_deg;
    double speed;
  };
  // VWR 30 to port becomes 360 - 30 = 330 degrees. MWV's M speed is already m/s, and MWD uses its
  // north-referenced 270 T with 5.1 m/s.
  const tCase cases[] = {
      {"$WIMWV,30.0,R,10.0,N,A", N2kWind_Apparent, 30, 10 * 0.514444},
      {"$IIVWR,30.0,L,12.0,N,,,,", N2kWind_Apparent, 330, 12 * 0.514444},
      {"$WIMWV,45.0,T,8.0,M,A", N2kWind_True_boat, 45, 8},
      {"$WIMWD,270.0,T,275.0,M,10.0,N,5.1,M", N2kWind_True_North, 270, 5.1},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.body);
    sent.clear();
    Receive(c.body);
    ASSERT_EQ(sent.size(), 1U);
    uint8_t sid;
    double speed, angle;
    tN2kWindReference reference;
    ASSERT_TRUE(ZEL_ParseN2kPGN130306(sent[0], sid, speed, angle, reference));
    EXPECT_EQ(reference, c.reference);
    EXPECT_NEAR(angle, c.angle_deg * Deg, 1e-4);
    EXPECT_NEAR(speed, c.speed, 0.01);
  }
}

TEST_F(N0183ToN2k, EnginesAndTheSequenceIdentifier) {
  Pairs({{127488, "RPM"}, {127251, "ROT"}});
  // Engine 5 is refused by the handler, so nothing is sent.
  Receive("$IIRPM,S,5,1500,10.0,A");
  EXPECT_TRUE(sent.empty());
  Receive("$IIRPM,S,1,1500,10.0,A");
  ASSERT_EQ(sent.size(), 1U);
  uint8_t instance;
  double speed, boost;
  int8_t trim;
  ASSERT_TRUE(ZEL_ParseN2kPGN127488(sent[0], instance, speed, boost, trim));
  EXPECT_EQ(instance, 1);
  EXPECT_NEAR(speed, 1500, 0.25);

  // The counter is set close to its end. The RPM message already sent is sent[0], so the two ROT
  // messages are sent[1] and sent[2].
  SID = 250;
  Receive("$TIROT,1.0,A");
  Receive("$TIROT,2.0,A");
  uint8_t sid;
  double rate;
  ASSERT_TRUE(ParseN2kPGN127251(sent[1], sid, rate));
  // 250 becomes 251 before it is used.
  EXPECT_EQ(sid, 251);
  ASSERT_TRUE(ParseN2kPGN127251(sent[2], sid, rate));
  // The counter goes back to 0 after 251 rather than reaching 252.
  EXPECT_EQ(sid, 0);
}

}  // namespace
