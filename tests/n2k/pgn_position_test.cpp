// Position, satellite, speed, depth and route PGN layouts.
#include <gtest/gtest.h>

#include "n2k/pgns.h"
#include "pgn_case.h"

using n2k_test::Join;
using n2k_test::MsgFrom;
using n2k_test::Payload;
using n2k_test::RunPgnCases;
using n2k_test::tPgnCase;

namespace {

// Two stations so that both ends of the range are covered: the first has a real age, and the
// second has ID 4095 with an NA age. The first station's four encoded bytes, 0x40,0x06,0xF4,0x01,
// are written out again by hand in StationCountBeyondTheData.
const tN2kGNSSReferenceStation kStations[2] = {{N2kGNSSt_GPS, 100, 5.0}, {N2kGNSSt_GLONASS, 4095, N2kDoubleNA}};

// SID, days, seconds, lat, lon, alt, type/method, integrity, sats, HDOP,
// PDOP, geoidal separation; the station count and stations follow.
const std::vector<uint8_t> k129029Head = {
    0x01, 0x38, 0x4A, 0x00, 0x2A, 0x75, 0x15,              // SID, 19000, 36000 s
    0x00, 0x00, 0xEB, 0xBB, 0x99, 0x86, 0xD8, 0x05,        // 42.123456
    0x00, 0x80, 0x59, 0x39, 0x3C, 0x56, 0x37, 0xF6,        // -70.5
    0xA0, 0x37, 0xA0, 0x00, 0x00, 0x00, 0x00, 0x00,        // 10.5 m
    0x20, 0x01, 0x08, 0x5A, 0x00, 0x96, 0x00,              // GPS/DGNSS, 1, 8, 0.9, 1.5
    0x06, 0xFF, 0xFF, 0xFF};                               // -2.5 m

// Every field except the station count and the array is fixed here, so the payload always starts
// with k129029Head and only the station block after it changes between callers.
// ReferenceStationCount relies on this when it compares against Join with the head.
void Set129029(tN2kMsg& m, uint8_t count, const tN2kGNSSReferenceStation* stations) {
  ZEL_SetN2kPGN129029(m, 1, 19000, 36000, 42.123456, -70.5, 10.5, N2kGNSSt_GPS, N2kGNSSm_DGNSS, 8, 0.9, 1.5, -2.5,
                      count, stations);
}

// Collects every output of the 129029 parser so that one call fills a single value. stations has
// room for N2kMaxReferenceStations entries, which is also the default limit passed to the parser.
struct t129029 {
  uint8_t sid, sats, count;
  uint16_t days;
  double seconds, lat, lon, alt, hdop, pdop, geoidal;
  tN2kGNSStype type;
  tN2kGNSSmethod method;
  tN2kGNSSReferenceStation stations[N2kMaxReferenceStations];
};

// max_stations is the number of entries the parser may write into p.stations.
// StationCountBeyondTheData passes 1 to show that the reported count is then cut down to that
// number.
bool Parse129029(const tN2kMsg& m, t129029& p, size_t max_stations = N2kMaxReferenceStations) {
  return ZEL_ParseN2kPGN129029(m, p.sid, p.days, p.seconds, p.lat, p.lon, p.alt, p.type, p.method, p.sats, p.hdop,
                               p.pdop, p.geoidal, p.count, p.stations, max_stations);
}

// Route "Loop" from RPS 3, reversed, with two waypoints.
const std::vector<uint8_t> k129285 = {
    0x03, 0x00, 0x02, 0x00, 0x01, 0x00, 0x02, 0x00,        // start, items, database, route
    0xE9, 0x06, 0x01, 'L', 'o', 'o', 'p', 0xFF,             // reverse | yes << 3, name, reserved
    0x01, 0x00, 0x03, 0x01, 'A',                           // waypoint 1 "A"
    0x60, 0x29, 0xDA, 0x23, 0x60, 0x11, 0xDF, 0x0E,        // 60.15, 24.95
    0x02, 0x00, 0x03, 0x01, 'B',                           // waypoint 2 "B"
    0x00, 0x1F, 0x0A, 0xFA, 0xC0, 0xF2, 0xC7, 0xF3};       // -10, -20.5

// Builds the route the way a sender would, with the header first and then one append per waypoint.
// Each append must succeed and the result must equal k129285 byte for byte, so the order of the
// two appends fixes the waypoint order on the wire.
void Set129285(tN2kMsg& m) {
  ZEL_SetN2kPGN129285(m, 3, 1, 2, N2kdir_Reverse, N2kgsp_Yes, "Loop");
  EXPECT_TRUE(ZEL_AppendN2kPGN129285(m, 1, "A", 60.15, 24.95));
  EXPECT_TRUE(ZEL_AppendN2kPGN129285(m, 2, "B", -10.0, -20.5));
}

// Collects every output of the 129285 parser. waypoints holds four entries, two more than k129285
// carries, so in the default run the parsed count comes from the data and not from the array size.
struct t129285 {
  uint16_t start, items, database, route;
  tN2kNavigationDirection direction;
  tN2kGenericStatusPair supplementary;
  size_t name_size;
  char name[N2kMaxRouteNameLen + 1];
  tN2kRouteWaypoint waypoints[4];
};

// name_size goes in as the capacity of name, N2kMaxRouteNameLen plus the terminator. It comes back
// as the name's length, which is 4 for "Loop" in the layout case. It is reset on every call
// because the previous parse overwrote it.
bool Parse129285(const tN2kMsg& m, t129285& p, size_t max_waypoints = 4) {
  p.name_size = sizeof p.name;
  return ZEL_ParseN2kPGN129285(m, p.start, p.items, p.database, p.route, p.direction, p.supplementary, p.name_size,
                               p.name, p.waypoints, max_waypoints);
}

}  // namespace

// Each case pins an encoder's PGN, priority and exact payload, then reads the payload back.
// RunPgnCases also feeds every case a wrong PGN and every shorter prefix of its bytes.
TEST(PgnPosition, Layouts) {
  const std::vector<tPgnCase> cases = {
      {"129025 position rapid", 129025, 2, [](tN2kMsg& m) { ZEL_SetN2kPGN129025(m, 60.1234567, -20.5); },
       {0x87, 0x1C, 0xD6, 0x23, 0xC0, 0xF2, 0xC7, 0xF3},
       [](const tN2kMsg& m, bool check) {
         double lat, lon;
         if (!ParseN2kPGN129025(m, lat, lon)) return false;
         if (check) {
           EXPECT_NEAR(lat, 60.1234567, 1e-9);
           EXPECT_NEAR(lon, -20.5, 1e-9);
         }
         return true;
       }},
      {"129026 COG/SOG rapid", 129026, 2, [](tN2kMsg& m) { ZEL_SetN2kPGN129026(m, 1, N2khr_true, 3.0, 5.14); },
       {0x01, 0xFC, 0x30, 0x75, 0x02, 0x02, 0xFF, 0xFF},
       [](const tN2kMsg& m, bool check) {
         uint8_t sid;
         tN2kHeadingReference ref;
         double cog, sog;
         if (!ParseN2kPGN129026(m, sid, ref, cog, sog)) return false;
         if (check) {
           EXPECT_EQ(ref, N2khr_true);
           EXPECT_NEAR(cog, 3.0, 1e-9);
           EXPECT_NEAR(sog, 5.14, 1e-9);
         }
         return true;
       }},
      {"129029 GNSS position, two stations", 129029, 3, [](tN2kMsg& m) { Set129029(m, 2, kStations); },
       Join({k129029Head, {0x02, 0x40, 0x06, 0xF4, 0x01, 0xF1, 0xFF, 0xFF, 0xFF}}),
       [](const tN2kMsg& m, bool check) {
         t129029 p{};
         if (!Parse129029(m, p)) return false;
         if (check) {
           EXPECT_EQ(p.sid, 1);
           EXPECT_EQ(p.days, 19000);
           EXPECT_NEAR(p.seconds, 36000, 1e-9);
           EXPECT_NEAR(p.lat, 42.123456, 1e-12);
           EXPECT_NEAR(p.lon, -70.5, 1e-12);
           EXPECT_NEAR(p.alt, 10.5, 1e-9);
           EXPECT_EQ(p.type, N2kGNSSt_GPS);
           EXPECT_EQ(p.method, N2kGNSSm_DGNSS);
           EXPECT_EQ(p.sats, 8);
           EXPECT_NEAR(p.hdop, 0.9, 1e-9);
           EXPECT_NEAR(p.pdop, 1.5, 1e-9);
           EXPECT_NEAR(p.geoidal, -2.5, 1e-9);
           EXPECT_EQ(p.count, 2);
           EXPECT_EQ(p.stations[0].ReferenceStationType, N2kGNSSt_GPS);
           EXPECT_EQ(p.stations[0].ReferenceStationID, 100);
           EXPECT_NEAR(p.stations[0].AgeOfCorrection, 5.0, 1e-9);
           EXPECT_EQ(p.stations[1].ReferenceStationType, N2kGNSSt_GLONASS);
           EXPECT_EQ(p.stations[1].ReferenceStationID, 4095);
           // An unavailable value must come back as exactly N2kDoubleNA, so every NA field in this
           // file is checked with EXPECT_EQ instead of EXPECT_NEAR.
           EXPECT_EQ(p.stations[1].AgeOfCorrection, N2kDoubleNA);
         }
         return true;
       }},
      {"129033 time and date", 129033, 3, [](tN2kMsg& m) { ZEL_SetN2kPGN129033(m, 19000, 43200, -60); },
       {0x38, 0x4A, 0x00, 0xCC, 0xBF, 0x19, 0xC4, 0xFF},
       [](const tN2kMsg& m, bool check) {
         uint16_t days;
         double seconds, offset;
         if (!ZEL_ParseN2kPGN129033(m, days, seconds, offset)) return false;
         if (check) {
           EXPECT_EQ(days, 19000);
           EXPECT_NEAR(seconds, 43200, 1e-9);
           EXPECT_NEAR(offset, -60, 1e-9);
         }
         return true;
       }},
      {"129044 datum", 129044, 6, [](tN2kMsg& m) { ZEL_SetN2kPGN129044(m, "W84", 0.0001, -0.0001, 1.0, "WGS"); },
       {0xFF, 'W', '8', '4', 0xE8, 0x03, 0x00, 0x00, 0x18, 0xFC, 0xFF, 0xFF, 0x64, 0x00, 0x00, 0x00, 0xFF, 'W',
        'G', 'S'},
       [](const tN2kMsg& m, bool check) {
         tN2kDatumCode local, reference;
         double dlat, dlon, dalt;
         if (!ZEL_ParseN2kPGN129044(m, local, dlat, dlon, dalt, reference)) return false;
         if (check) {
           // On the wire the three-letter code sits in a four-byte field after a leading 0xFF, as
           // the payload shows. The reader must drop that padding to return "W84".
           EXPECT_STREQ(local, "W84");
           EXPECT_NEAR(dlat, 0.0001, 1e-12);
           EXPECT_NEAR(dlon, -0.0001, 1e-12);
           EXPECT_NEAR(dalt, 1.0, 1e-9);
           // The reference code has the same layout as the local one: 0xFF followed by 'W','G','S'
           // in the last four bytes.
           EXPECT_STREQ(reference, "WGS");
         }
         return true;
       }},
      {"129539 GNSS DOPs", 129539, 6,
       [](tN2kMsg& m) { ZEL_SetN2kPGN129539(m, 1, N2kGNSSdm_Auto, N2kGNSSdm_3D, 1.2, 1.5, N2kDoubleNA); },
       {0x01, 0xDA, 0x78, 0x00, 0x96, 0x00, 0xFF, 0x7F},
       [](const tN2kMsg& m, bool check) {
         uint8_t sid;
         tN2kGNSSDOPmode desired, actual;
         double hdop, vdop, tdop;
         if (!ZEL_ParseN2kPGN129539(m, sid, desired, actual, hdop, vdop, tdop)) return false;
         if (check) {
           EXPECT_EQ(desired, N2kGNSSdm_Auto);
           EXPECT_EQ(actual, N2kGNSSdm_3D);
           EXPECT_NEAR(hdop, 1.2, 1e-9);
           EXPECT_NEAR(vdop, 1.5, 1e-9);
           EXPECT_EQ(tdop, N2kDoubleNA);
         }
         return true;
       }},
      {"129540 satellites in view", 129540, 6,
       [](tN2kMsg& m) {
         // Satellite 12 has every measured field NA and status Unavailable, so its twelve payload
         // bytes cover the NA encoding of each field.
         const tSatelliteInfo sats[2] = {
             {5, 0.5, 4.5, 42.5, -1.5, N2kDD124_UsedInSolutionWithoutDifferentialCorrections},  // SNR in 0.01 dB
             {12, N2kDoubleNA, N2kDoubleNA, N2kDoubleNA, N2kDoubleNA, N2kDD124_Unavailable}};
         // A count of 2 matches the array. SatelliteCountIsLimited covers a count larger than the
         // encoder allows.
         ZEL_SetN2kPGN129540(m, 1, 0, 2, sats);
       },
       {0x01, 0x00, 0x02,                                                                   // SID, mode, count
        0x05, 0x88, 0x13, 0xC8, 0xAF, 0x9A, 0x10, 0x10, 0xB6, 0xFD, 0xFF, 0xF2,             // satellite 5
        0x0C, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF},            // satellite 12
       [](const tN2kMsg& m, bool check) {
         uint8_t sid, mode, count;
         // A full-size array means the parser's count is limited only by the data.
         tSatelliteInfo sats[N2kMaxSatellitesInView];
         if (!ZEL_ParseN2kPGN129540(m, sid, mode, count, sats, N2kMaxSatellitesInView)) return false;
         if (check) {
           EXPECT_EQ(count, 2);
           EXPECT_EQ(sats[0].PRN, 5);
           EXPECT_NEAR(sats[0].Elevation, 0.5, 1e-9);
           EXPECT_NEAR(sats[0].Azimuth, 4.5, 1e-9);
           EXPECT_NEAR(sats[0].SNR, 42.5, 1e-9);
           EXPECT_NEAR(sats[0].RangeResiduals, -1.5, 1e-9);
           EXPECT_EQ(sats[0].UsageStatus, N2kDD124_UsedInSolutionWithoutDifferentialCorrections);
           EXPECT_EQ(sats[1].PRN, 12);
           EXPECT_EQ(sats[1].Elevation, N2kDoubleNA);
           EXPECT_EQ(sats[1].Azimuth, N2kDoubleNA);
           EXPECT_EQ(sats[1].SNR, N2kDoubleNA);
           EXPECT_EQ(sats[1].RangeResiduals, N2kDoubleNA);
           EXPECT_EQ(sats[1].UsageStatus, N2kDD124_Unavailable);
         }
         return true;
       }},
      {"128259 speed", 128259, 2, [](tN2kMsg& m) { SetN2kPGN128259(m, 1, 5.0, N2kDoubleNA, N2kSWRT_Paddle_wheel); },
       {0x01, 0xF4, 0x01, 0xFF, 0xFF, 0x00, 0xFF, 0xFF},
       [](const tN2kMsg& m, bool check) {
         uint8_t sid;
         double water, ground;
         tN2kSpeedWaterReferenceType type;
         if (!ParseN2kPGN128259(m, sid, water, ground, type)) return false;
         if (check) {
           EXPECT_NEAR(water, 5.0, 1e-9);
           EXPECT_EQ(ground, N2kDoubleNA);
           EXPECT_EQ(type, N2kSWRT_Paddle_wheel);
         }
         return true;
       }},
      {"128267 water depth", 128267, 3, [](tN2kMsg& m) { SetN2kPGN128267(m, 1, 12.34, -0.5, 100); },
       {0x01, 0xD2, 0x04, 0x00, 0x00, 0x0C, 0xFE, 0x0A},
       [](const tN2kMsg& m, bool check) {
         uint8_t sid;
         double depth, offset, range;
         if (!ParseN2kPGN128267(m, sid, depth, offset, range)) return false;
         if (check) {
           EXPECT_NEAR(depth, 12.34, 1e-9);
           EXPECT_NEAR(offset, -0.5, 1e-9);
           EXPECT_NEAR(range, 100, 1e-9);
         }
         return true;
       }},
      {"128275 distance log", 128275, 6, [](tN2kMsg& m) { SetN2kPGN128275(m, 19000, 43200, 123456, 789); },
       {0x38, 0x4A, 0x00, 0xCC, 0xBF, 0x19, 0x40, 0xE2, 0x01, 0x00, 0x15, 0x03, 0x00, 0x00},
       [](const tN2kMsg& m, bool check) {
         uint16_t days;
         double seconds;
         uint32_t log, trip;
         if (!ParseN2kPGN128275(m, days, seconds, log, trip)) return false;
         if (check) {
           // Only the two log values are checked. The first six payload bytes equal those of the
           // 129033 case, which encodes the same day 19000 and second 43200.
           EXPECT_EQ(log, 123456u);
           EXPECT_EQ(trip, 789u);
         }
         return true;
       }},
      {"129283 cross track error", 129283, 3,
       [](tN2kMsg& m) { ZEL_SetN2kPGN129283(m, 1, N2kxtem_Differential, true, -12.34); },
       {0x01, 0xF1, 0x2E, 0xFB, 0xFF, 0xFF, 0xFF, 0xFF},
       [](const tN2kMsg& m, bool check) {
         uint8_t sid;
         tN2kXTEMode mode;
         bool terminated;
         double xte;
         if (!ParseN2kPGN129283(m, sid, mode, terminated, xte)) return false;
         if (check) {
           EXPECT_EQ(mode, N2kxtem_Differential);
           EXPECT_TRUE(terminated);
           EXPECT_NEAR(xte, -12.34, 1e-9);
         }
         return true;
       }},
      {"129284 navigation data", 129284, 3,
       [](tN2kMsg& m) {
         // eta_date is -1 and position_bearing is NA, so both a negative signed date and an NA
         // bearing are fixed by the bytes below.
         ZEL_SetN2kPGN129284(m, 1, 1852, N2khr_magnetic, false, true, N2kdct_RhumbLine, 3600, -1, 1.0, N2kDoubleNA,
                             5, 6, 10.0, -10.0, 2.5);
       },
       {0x01, 0x70, 0xD3, 0x02, 0x00, 0xFB, 0x00, 0x51, 0x25, 0x02, 0xFF, 0xFF, 0x10, 0x27, 0xFF, 0xFF, 0x05, 0x00,
        0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0xE1, 0xF5, 0x05, 0x00, 0x1F, 0x0A, 0xFA, 0xFA, 0x00},
       [](const tN2kMsg& m, bool check) {
         uint8_t sid;
         double distance, eta_time, origin_bearing, position_bearing, origin, destination, lat, lon, closing;
         tN2kHeadingReference ref;
         bool perpendicular, arrival;
         tN2kDistanceCalculationType calculation;
         int16_t eta_date;
         if (!ZEL_ParseN2kPGN129284(m, sid, distance, ref, perpendicular, arrival, calculation, eta_time, eta_date,
                                    origin_bearing, position_bearing, origin, destination, lat, lon, closing))
           return false;
         if (check) {
           EXPECT_NEAR(distance, 1852, 1e-9);
           EXPECT_EQ(ref, N2khr_magnetic);
           EXPECT_FALSE(perpendicular);
           EXPECT_TRUE(arrival);
           EXPECT_EQ(calculation, N2kdct_RhumbLine);
           EXPECT_NEAR(eta_time, 3600, 1e-9);
           // The date comes back as the signed value -1, not as an unsigned 65535.
           EXPECT_EQ(eta_date, -1);
           EXPECT_NEAR(origin_bearing, 1.0, 1e-9);
           EXPECT_EQ(position_bearing, N2kDoubleNA);
           EXPECT_NEAR(origin, 5, 1e-9);
           EXPECT_NEAR(destination, 6, 1e-9);
           EXPECT_NEAR(lat, 10.0, 1e-9);
           EXPECT_NEAR(lon, -10.0, 1e-9);
           EXPECT_NEAR(closing, 2.5, 1e-9);
         }
         return true;
       }},
      {"129285 route and waypoints", 129285, 6, [](tN2kMsg& m) { Set129285(m); }, k129285,
       [](const tN2kMsg& m, bool check) {
         t129285 p{};
         if (!Parse129285(m, p)) return false;
         if (check) {
           EXPECT_EQ(p.start, 3);
           EXPECT_EQ(p.database, 1);
           EXPECT_EQ(p.route, 2);
           EXPECT_EQ(p.direction, N2kdir_Reverse);
           EXPECT_EQ(p.supplementary, N2kgsp_Yes);
           // The returned size is the name length without its terminator.
           EXPECT_EQ(p.name_size, 4U);
           EXPECT_STREQ(p.name, "Loop");
           EXPECT_EQ(p.items, 2);
           // With a wrong count the test stops here and reports the one count mismatch instead of
           // a string of waypoint failures.
           if (p.items != 2) return true;
           EXPECT_EQ(p.waypoints[0].ID, 1);
           EXPECT_STREQ(p.waypoints[0].Name, "A");
           EXPECT_NEAR(p.waypoints[0].Latitude, 60.15, 1e-9);
           EXPECT_NEAR(p.waypoints[0].Longitude, 24.95, 1e-9);
           EXPECT_EQ(p.waypoints[1].ID, 2);
           EXPECT_STREQ(p.waypoints[1].Name, "B");
           EXPECT_NEAR(p.waypoints[1].Latitude, -10.0, 1e-9);
           EXPECT_NEAR(p.waypoints[1].Longitude, -20.5, 1e-9);
         }
         return true;
       }},
      {"129291 set and drift", 129291, 3, [](tN2kMsg& m) { ZEL_SetN2kPGN129291(m, 1, N2khr_true, 4.0, 0.5); },
       {0x01, 0xFC, 0x40, 0x9C, 0x32, 0x00, 0xFF, 0xFF},
       [](const tN2kMsg& m, bool check) {
         uint8_t sid;
         tN2kHeadingReference ref;
         double set, drift;
         if (!ZEL_ParseN2kPGN129291(m, sid, ref, set, drift)) return false;
         if (check) {
           EXPECT_EQ(ref, N2khr_true);
           EXPECT_NEAR(set, 4.0, 1e-9);
           EXPECT_NEAR(drift, 0.5, 1e-9);
         }
         return true;
       }},
      {"130578 vessel speed components", 130578, 2,
       [](tN2kMsg& m) { ZEL_SetN2kPGN130578(m, 1.0, -0.5, 2.0, N2kDoubleNA, 0, 0.001); },
       {0xE8, 0x03, 0x0C, 0xFE, 0xD0, 0x07, 0xFF, 0x7F, 0x00, 0x00, 0x01, 0x00},
       [](const tN2kMsg& m, bool check) {
         double lw, tw, lg, tg, sw, sg;
         if (!ZEL_ParseN2kPGN130578(m, lw, tw, lg, tg, sw, sg)) return false;
         if (check) {
           EXPECT_NEAR(lw, 1.0, 1e-9);
           EXPECT_NEAR(tw, -0.5, 1e-9);
           EXPECT_NEAR(lg, 2.0, 1e-9);
           EXPECT_EQ(tg, N2kDoubleNA);
           EXPECT_NEAR(sw, 0, 1e-9);
           // A tighter tolerance than the other fields, because 0.001 itself is small.
           EXPECT_NEAR(sg, 0.001, 1e-12);
         }
         return true;
       }},
  };
  RunPgnCases(cases);
}

TEST(PgnPosition, ReferenceStationCount) {
  tN2kMsg unknown;
  // Count 255 is passed together with a real array, yet the payload must end with a single 0x00
  // count byte and no station data.
  Set129029(unknown, 255, kStations);
  EXPECT_EQ(Payload(unknown), Join({k129029Head, {0x00}}));

  // Fifteen stations with IDs 0 to 14, more than the encoder will write.
  tN2kGNSSReferenceStation many[15];
  for (int n = 0; n < 15; ++n) many[n] = {N2kGNSSt_GPS, static_cast<uint16_t>(n), 1.0};
  tN2kMsg cut;
  Set129029(cut, 15, many);
  // The count is cut from 15 to 12, and each station takes 4 bytes, so the payload is the head,
  // one count byte and 48 station bytes.
  EXPECT_EQ(cut.DataLen, static_cast<int>(k129029Head.size()) + 1 + 12 * 4);
  // The count byte written after the head must agree with the cut, reading 12 and not 15.
  EXPECT_EQ(cut.Data[k129029Head.size()], 12);
  // The head is 43 bytes, so the expected length is 91.
  EXPECT_EQ(cut.DataLen, 43 + 12 * 4);
}

TEST(PgnPosition, StationCountBeyondTheData) {
  // Count 5, one station present: the rest read as unknown, nothing more.
  const tN2kMsg msg = MsgFrom(129029, Join({k129029Head, {0x05, 0x40, 0x06, 0xF4, 0x01}}));
  // Zero-initialised, so the 0xFFF and NA values below can only come from the parser.
  t129029 p{};
  ASSERT_TRUE(Parse129029(msg, p));
  EXPECT_EQ(p.count, 5);
  EXPECT_EQ(p.stations[0].ReferenceStationID, 100);
  // Stations claimed by the count but missing from the data read as ID 0xFFF with an NA age, while
  // count stays 5.
  EXPECT_EQ(p.stations[1].ReferenceStationID, 0xFFF);
  EXPECT_EQ(p.stations[4].AgeOfCorrection, N2kDoubleNA);
  // A small array gets only what it holds.
  ASSERT_TRUE(Parse129029(msg, p, 1));
  EXPECT_EQ(p.count, 1);
  // Count 255 reads no station.
  const tN2kMsg na = MsgFrom(129029, Join({k129029Head, {0xFF, 0x40, 0x06, 0xF4, 0x01}}));
  t129029 q{};
  ASSERT_TRUE(Parse129029(na, q));
  // The 255 count is passed through unchanged, and no station is read from the bytes after it.
  EXPECT_EQ(q.count, 255);
  EXPECT_EQ(q.stations[0].ReferenceStationID, 0xFFF);  // untouched
}

TEST(PgnPosition, SatelliteCountIsLimited) {
  tSatelliteInfo sats[14];
  tN2kMsg msg;
  // A count of 14 is cut to 12 entries of 12 bytes each, so the length is 3 header bytes plus 144.
  ZEL_SetN2kPGN129540(msg, 1, 0, 14, sats);
  EXPECT_EQ(msg.Data[2], 12);
  EXPECT_EQ(msg.DataLen, 3 + 12 * 12);
  // A count larger than the data, into a small array.
  const tN2kMsg liar = MsgFrom(129540, {0x01, 0x00, 0xC8, 0x05});
  uint8_t sid, mode, count;
  tSatelliteInfo two[2];
  ASSERT_TRUE(ZEL_ParseN2kPGN129540(liar, sid, mode, count, two, 2));
  // The reported count is capped at the array size 2, not at the claimed 200 or at the one
  // satellite actually present.
  EXPECT_EQ(count, 2);
  EXPECT_EQ(two[0].PRN, 5);
  // Fields of satellite 5 beyond the data read as NA. The second entry, with no byte at all, reads
  // PRN 0xFF.
  EXPECT_EQ(two[0].Elevation, N2kDoubleNA);
  EXPECT_EQ(two[1].PRN, 0xFF);
}

TEST(PgnPosition, DatumCodes) {
  tN2kMsg msg;
  // "A B" has an inner space, and "LONGNAME" is longer than the four-byte field.
  ZEL_SetN2kPGN129044(msg, "A B", N2kDoubleNA, N2kDoubleNA, N2kDoubleNA, "LONGNAME");
  // The space is written as 0xFF, and the short code starts after a leading 0xFF just as "W84"
  // does.
  EXPECT_EQ(std::vector<uint8_t>(msg.Data, msg.Data + 4), (std::vector<uint8_t>{0xFF, 'A', 0xFF, 'B'}));
  // The reference field starts at offset 16 and keeps only the first four characters.
  EXPECT_EQ(std::vector<uint8_t>(msg.Data + 16, msg.Data + 20), (std::vector<uint8_t>{'L', 'O', 'N', 'G'}));

  // The local field holds 'E', then a zero byte, then "XY". The reference field ends in 0xFF.
  const tN2kMsg wire = MsgFrom(129044, {'E', 0, 'X', 'Y', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'W', 'G', 'S', 0xFF});
  tN2kDatumCode local, reference;
  double dlat, dlon, dalt;
  ASSERT_TRUE(ZEL_ParseN2kPGN129044(wire, local, dlat, dlon, dalt, reference));
  // Reading stops at the zero byte, so "XY" is dropped.
  EXPECT_STREQ(local, "E");
  // A trailing 0xFF reads back as a space instead of being dropped.
  EXPECT_STREQ(reference, "WGS ");
  tN2kMsg spaced;
  ZEL_SetN2kPGN129044(spaced, "A B", 0, 0, 0, "");
  ASSERT_TRUE(ZEL_ParseN2kPGN129044(spaced, local, dlat, dlon, dalt, reference));
  // Reading back the encoded "A B" loses the inner space: the 0xFF written for it is dropped like
  // the leading pad.
  EXPECT_STREQ(local, "AB");
  EXPECT_STREQ(reference, " ");  // an empty reference is all FF, and its final FF reads as a space
}

TEST(PgnPosition, NavigationTerminatedBit) {
  tN2kMsg msg;
  ZEL_SetN2kPGN129283(msg, 1, N2kxtem_Autonomous, false, 0);
  // The whole byte is compared, so the mode bits and the cleared terminated bit are fixed
  // together. Differential with terminated true gives 0xF1 in the layout case.
  EXPECT_EQ(msg.Data[1], 0xB0);
}

TEST(PgnPosition, RouteWaypointsAreWholeOrAbsent) {
  // Appending stops, the message untouched, once a waypoint no longer fits.
  tN2kMsg full;
  // The one-letter name keeps the header small, so the loop below fills the message almost
  // entirely with waypoints.
  ZEL_SetN2kPGN129285(full, 0, 0, 0, N2kdir_Forward, N2kgsp_No, "R");
  int appended = 0;
  while (ZEL_AppendN2kPGN129285(full, static_cast<uint16_t>(appended), "WPT", 1.0, 2.0)) ++appended;
  // A waypoint named "WPT" takes 15 bytes: its ID, its name field and two four-byte coordinates,
  // as in k129285.
  EXPECT_EQ(appended, (tN2kMsg::MaxDataLen - 12) / 15);
  const std::vector<uint8_t> before = Payload(full);
  // Even a waypoint with an empty name no longer fits. It is refused, and the comparison that
  // follows shows the payload is left unchanged.
  EXPECT_FALSE(ZEL_AppendN2kPGN129285(full, 99, "", 1.0, 2.0));
  EXPECT_EQ(Payload(full), before);
  tN2kMsg other;
  ZEL_SetN2kPGN129283(other, 1, N2kxtem_Autonomous, false, 0);
  // Appending fails when the message holds another PGN, here 129283.
  EXPECT_FALSE(ZEL_AppendN2kPGN129285(other, 1, "A", 1.0, 2.0));

  // Each row drops `cut` bytes from the end of the 42-byte k129285. Cut 1 loses the last longitude
  // byte of "B", cut 10 loses B's position and the end of its name field, and cut 26 leaves only
  // the 16-byte route header.
  const struct {
    const char* name;
    size_t cut;  // bytes dropped from the end
    size_t max_waypoints;
    uint16_t items;
  } cases[] = {
      {"both", 0, 4, 2},
      {"array of one", 0, 1, 1},
      {"second waypoint cut in its longitude", 1, 4, 1},
      {"second waypoint cut in its name", 10, 4, 1},
      {"no waypoint data", 26, 4, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    t129285 p{};
    // Every cut must still parse successfully: the header is complete, and only partial waypoints
    // are left out.
    ASSERT_TRUE(Parse129285(MsgFrom(129285, {k129285.begin(), k129285.end() - static_cast<long>(c.cut)}), p,
                            c.max_waypoints));
    // items counts only whole waypoints read, further capped by max_waypoints, as the "array of
    // one" row shows.
    EXPECT_EQ(p.items, c.items);
    if (p.items > 0) {
      EXPECT_STREQ(p.waypoints[0].Name, "A");
    }
  }
  // An item count beyond the data reads only what is there.
  std::vector<uint8_t> liar = k129285;
  // liar[2] is the low byte of the items field, changed from 2 to 9.
  liar[2] = 9;
  t129285 p{};
  ASSERT_TRUE(Parse129285(MsgFrom(129285, liar), p));
  // The parser reports the two waypoints actually present, not the claimed 9.
  EXPECT_EQ(p.items, 2);
}
