/*
 * Builds one sample NMEA 2000 message for each PGN the NMEA 0183 output handles, and lists every
 * pairing of a handled PGN with a sentence builder. N0183OutSample picks a setter by PGN, derives
 * all moving values from `step`, and overwrites the source afterwards, so every sample has the
 * same source. EveryN0183OutPair walks the handler and builder tables from n0183_out_tables.h and
 * needs no sample messages.
 */
#include "tests/support/n0183_out_samples.h"

#include <array>

#include "n0183/n0183_out_tables.h"
#include "n2k/pgns.h"

namespace {

// Degrees to radians, since the setters take angles in radians.
constexpr double Deg = 0.017453292519943295;
// Knots to metres per second: one knot is 1852 m per hour.
constexpr double Knot = 1852.0 / 3600.0;
constexpr uint16_t Day = 19806;           // 24 March 2024
// The half second puts a fractional part into every time field.
constexpr double Noon = 12 * 3600 + 0.5;  // seconds since midnight

}  // namespace

tN2kMsg N0183OutSample(unsigned long pgn, int step) {
  tN2kMsg m;
  // Wraps the step before use, so step 3700 gives s = 100, and angles that grow by s / 100 degrees
  // move by at most 36 degrees. A negative step gives a negative s, because % keeps the sign of
  // the dividend.
  const double s = step % 3600;  // keeps every value within its field
  // Keeps the sequence ID below 250; step 260 gives 10.
  const uint8_t sid = static_cast<uint8_t>(step % 250);
  const double time = Noon + s;
  // Each step moves the fix by 1e-5 degrees on both axes; at s = 3599 the latitude is 48.15329.
  const double latitude = 48.1173 + s * 1e-5, longitude = -11.516667 + s * 1e-5;
  switch (pgn) {
    case 126992:
      SetN2kPGN126992(m, sid, Day, time);
      break;
    case 127237:
      ZEL_SetN2kPGN127237(m, N2kOnOff_Off, N2kOnOff_Off, N2kOnOff_Off, N2kOnOff_Off, N2kSM_TrackControl,
                          N2kTM_RudderLimitControlled, N2khr_true, N2kRDO_MoveToStarboard, 2 * Deg,
                          (80 + s / 100) * Deg, 81 * Deg, 30 * Deg, 20 * Deg, 100, 0.01, 50, (82 + s / 100) * Deg);
      break;
    case 127245:
      SetN2kPGN127245(m, static_cast<uint8_t>(step % 2), N2kRDO_MoveToPort, 3 * Deg, (s / 1000 - 1.8) * Deg);
      break;
    case 127250:
      SetN2kPGN127250(m, sid, (100 + s / 100) * Deg, 1.5 * Deg, -3.1 * Deg, N2khr_magnetic);
      break;
    case 127251:
      SetN2kPGN127251(m, sid, (s / 1000 - 1.8) * Deg);
      break;
    case 127258:
      // The variation drifts 0.0001 degrees west per step, from -3.1 degrees.
      ZEL_SetN2kPGN127258(m, sid, N2kmagvar_WMM2020, Day, (-3.1 - s / 10000) * Deg);
      break;
    case 128259:
      SetN2kPGN128259(m, sid, (5 + s / 1000) * Knot, (5.5 + s / 1000) * Knot);
      break;
    case 128267:
      SetN2kPGN128267(m, sid, 10 + s / 100, 0.5);
      break;
    case 128275:
      // The first count moves by one per step while the second stays fixed.
      SetN2kPGN128275(m, Day, time, 18520 + static_cast<uint32_t>(s), 1852);
      break;
    case 129025:
      ZEL_SetN2kPGN129025(m, latitude, longitude);
      break;
    case 129026:
      ZEL_SetN2kPGN129026(m, sid, N2khr_true, (84.4 + s / 100) * Deg, 6.2 * Knot);
      break;
    case 129029: {
      // One reference station, matching the station count of 1 passed below.
      tN2kGNSSReferenceStation station;
      station.ReferenceStationType = N2kGNSSt_GPS;
      station.ReferenceStationID = 402;
      station.AgeOfCorrection = 3.5;
      ZEL_SetN2kPGN129029(m, sid, Day, time, latitude, longitude, 20.5, N2kGNSSt_GPS, N2kGNSSm_DGNSS, 9, 0.9, 1.5, 47.1,
                          1, &station);
      break;
    }
    case 129033:
      ZEL_SetN2kPGN129033(m, Day, time, -330);
      break;
    case 129044:
      ZEL_SetN2kPGN129044(m, "W84", (s / 1000) / 60, -0.25 / 60, 1.5, "W84");
      break;
    case 129283:
      ZEL_SetN2kPGN129283(m, sid, N2kxtem_Autonomous, false, 926 + s);
      break;
    case 129284:
      ZEL_SetN2kPGN129284(m, sid, 3704 + s, N2khr_true, false, false, N2kdct_GreatCircle, 45000 + s, Day, 45 * Deg,
                          50 * Deg, 3, 4, 48.5, -11.25, 6 * Knot);
      break;
    case 129291:
      ZEL_SetN2kPGN129291(m, sid, N2khr_true, (90 + s / 100) * Deg, 1 * Knot);
      break;
    case 129539:
      ZEL_SetN2kPGN129539(m, sid, N2kGNSSdm_Auto, N2kGNSSdm_3D, 0.9 + s / 10000, 1.2, 1.0);
      break;
    case 129540: {
      // Ten satellites. Elevation climbs 7 degrees each, from 10 to 73. Azimuth steps 30 degrees
      // from 5 plus the step offset. The first seven count as used in the solution and the last
      // three as not tracked.
      std::array<tSatelliteInfo, 10> satellites;
      for (size_t i = 0; i < satellites.size(); ++i) {
        satellites[i].PRN = static_cast<uint8_t>(i + 1);
        satellites[i].Elevation = (10.0 + i * 7) * Deg;
        satellites[i].Azimuth = (5.0 + 30 * i + s / 100) * Deg;
        satellites[i].SNR = 30 + i;
        satellites[i].UsageStatus = i < 7 ? N2kDD124_UsedInSolutionWithoutDifferentialCorrections : N2kDD124_NotTracked;
      }
      // The count is taken from the array, so it always matches the entries passed.
      ZEL_SetN2kPGN129540(m, sid, 0, static_cast<uint8_t>(satellites.size()), satellites.data());
      break;
    }
    case 130306:
      ZEL_SetN2kPGN130306(m, sid, (12 + s / 1000) * Knot, (30 + s / 100) * Deg, N2kWind_Apparent);
      break;
    case 130310:
      SetN2kPGN130310(m, sid, 293.15 + s / 1000, 283.15, 101300);
      break;
    case 130311:
      SetN2kPGN130311(m, sid, N2kts_SeaTemperature, 293.15 + s / 1000, N2khs_OutsideHumidity, 65, 101300);
      break;
    case 130312:
      SetN2kPGN130312(m, sid, 0, N2kts_SeaTemperature, 293.15 + s / 1000);
      break;
    case 130316:
      ZEL_SetN2kPGN130316(m, sid, 0, N2kts_OutsideTemperature, 283.15 + s / 1000);
      break;
    default:
      // No setter matches, so the message has this PGN but no fields, as the header promises.
      m.Init(2, pgn, 30, 255);
      break;
  }
  // Set after the switch, so it also covers setters that choose their own source.
  m.Source = 30;
  return m;
}

// Gives the full cross product in handler-major order: 3 handler rows and 4 builder rows give 12
// entries, the first 4 all carrying the first handler's PGN.
std::vector<tZEL_config::tN0183Entry> EveryN0183OutPair() {
  std::vector<tZEL_config::tN0183Entry> pairs;
  for (const tN0183OutHandlerRow& handler : N0183OutHandlerRows()) {
    for (const tN0183BuilderRow& builder : N0183BuilderRows()) {
      pairs.push_back({static_cast<long>(handler.pgn_number), std::string(builder.code)});
    }
  }
  return pairs;
}
