// Feeds a table of NMEA 2000 messages with known values, one for every PGN
// the NMEA 0183 output decodes, through the output converter with every pair
// of the sample configuration (and the few more the handlers can feed), and
// writes each sentence a client would receive to FILE as one JSON line
// (the converter's console lines stay on the standard output):
//   {"after": PGN, "sentence": "$ZQ...*hh", "expect": {quantity: value}}
// `expect` is what the boat has been told so far, restated from the table's
// own values (never read back through the gateway): later messages replace
// earlier ones, as they do in the converter, and null is a value made
// unknown. Units: degrees of latitude and longitude, radians, m, m/s, K, Pa,
// %, seconds since midnight, days since 1970, minutes of local offset.
//
// tests/interop/check_n0183.js decodes the sentences with parsers written by
// others and compares; tests/integration/n0183_out_interop_test.cpp runs both.
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bridge/bridge_hub.h"
#include "core/clock.h"
#include "core/config.h"
#include "n0183/n0183_module.h"
#include "n0183/n2k_to_n0183.h"
#include "n2k/pgn_environment.h"
#include "n2k/pgn_gnss.h"
#include "n2k/pgn_navigation.h"
#include "n2k/pgn_steering.h"
#include "n2k/pgn_system.h"

using nlohmann::json;

namespace {

constexpr double NA = N2kDoubleNA;
constexpr double Deg = 0.017453292519943295;
constexpr double Kn = 1852.0 / 3600.0;

// Values more than one message states.
constexpr uint16_t Day = 19806;  // 2024-03-24
constexpr double Variation127250 = 5.75 * Deg;
constexpr double Variation127258 = -3.1 * Deg;
constexpr double HeadingMagnetic = 97.75 * Deg;  // the sensor's 100.25 with its deviation of -2.5
constexpr double HeadingTrue = HeadingMagnetic + Variation127250;
constexpr double Cog = 84.4 * Deg;

struct tRow {
  void (*set)(tN2kMsg&);
  json expect;  // what the message states, in the quantities the sentences carry
};

// The wind's angle from the bow on the true reference: the direction from
// north less the heading.
double FromBow(double direction) { return direction - HeadingTrue + (direction < HeadingTrue ? 360 * Deg : 0); }

std::vector<tSatelliteInfo> Satellites() {
  std::vector<tSatelliteInfo> satellites(10);
  for (size_t i = 0; i < satellites.size(); ++i) {
    satellites[i].PRN = static_cast<uint8_t>(2 * i + 3);
    satellites[i].Elevation = (10.0 + 7 * i) * Deg;
    satellites[i].Azimuth = (5.0 + 34 * i) * Deg;
    satellites[i].SNR = 30.0 + i;
    satellites[i].UsageStatus =
        i % 3 == 0 ? N2kDD124_UsedInSolutionWithoutDifferentialCorrections : N2kDD124_TrackedButNotUsedInSolution;
  }
  return satellites;
}

json SatellitesExpected() {
  json all = json::array(), used = json::array();
  for (const tSatelliteInfo& s : Satellites()) {
    all.push_back({{"prn", s.PRN}, {"elevation", s.Elevation}, {"azimuth", s.Azimuth}, {"snr", s.SNR}});
    if (s.UsageStatus == N2kDD124_UsedInSolutionWithoutDifferentialCorrections) used.push_back(s.PRN);
  }
  return {{"satellitesInView", all}, {"usedPrns", used}};
}

// In the order of the converter's handler table; 130306 once for each wind
// reference the sentences tell apart.
std::vector<tRow> Rows() {
  return {
      {[](tN2kMsg& m) { SetN2kPGN126992(m, 1, Day, 45296.5, N2ktimes_GPS); }, {{"date", Day}, {"time", 45296.5}}},
      {[](tN2kMsg& m) {
         ZEL_SetN2kPGN127237(m, N2kOnOff_Off, N2kOnOff_Off, N2kOnOff_Off, N2kOnOff_Off, N2kSM_TrackControl,
                             N2kTM_RudderLimitControlled, N2khr_true, N2kRDO_MoveToStarboard, 2 * Deg, 44.5 * Deg,
                             80.25 * Deg, NA, NA, NA, NA, NA, 82.75 * Deg);
       },
       {{"steer", "R"},
        {"originToDestinationTrue", 44.5 * Deg},
        {"cogTrue", 80.25 * Deg},
        {"headingToSteerTrue", 82.75 * Deg},
        {"rateOfTurn", nullptr}}},
      {[](tN2kMsg& m) { SetN2kPGN127245(m, 1, N2kRDO_MoveToPort, NA, -5.5 * Deg); },
       {{"starboardRudder", -5.5 * Deg}, {"steer", "L"}}},
      {[](tN2kMsg& m) { SetN2kPGN127250(m, 1, 100.25 * Deg, -2.5 * Deg, Variation127250, N2khr_magnetic); },
       {{"headingSensor", 100.25 * Deg},
        {"deviation", -2.5 * Deg},
        {"variation", Variation127250},
        {"headingMagnetic", HeadingMagnetic},
        {"headingTrue", HeadingTrue}}},
      {[](tN2kMsg& m) { SetN2kPGN127251(m, 1, 10 * Deg / 60); }, {{"rateOfTurn", 10 * Deg / 60}}},
      {[](tN2kMsg& m) { ZEL_SetN2kPGN127258(m, 1, N2kmagvar_WMM2020, Day, Variation127258); },
       {{"date", Day}, {"variation", Variation127258}}},
      {[](tN2kMsg& m) { SetN2kPGN128259(m, 1, 5 * Kn, 6.5 * Kn); }, {{"waterSpeed", 5 * Kn}, {"sog", 6.5 * Kn}}},
      {[](tN2kMsg& m) { SetN2kPGN128267(m, 1, 10.5, -0.5, 100); }, {{"depth", 10.5}, {"depthOffset", -0.5}}},
      {[](tN2kMsg& m) { SetN2kPGN128275(m, Day, 45300, 18520, 1852); },
       {{"date", Day}, {"time", 45300}, {"logTotal", 18520}, {"logTrip", 1852}}},
      {[](tN2kMsg& m) { ZEL_SetN2kPGN129025(m, 48.1173, -11.516667); },
       {{"latitude", 48.1173}, {"longitude", -11.516667}}},
      {[](tN2kMsg& m) { ZEL_SetN2kPGN129026(m, 1, N2khr_true, Cog, 22.4 * Kn); },
       {{"cogTrue", Cog}, {"cogMagnetic", Cog - Variation127258}, {"sog", 22.4 * Kn}}},
      {[](tN2kMsg& m) {
         tN2kGNSSReferenceStation station;
         station.ReferenceStationType = N2kGNSSt_GPS;
         station.ReferenceStationID = 402;
         station.AgeOfCorrection = 3.5;
         ZEL_SetN2kPGN129029(m, 1, Day, 45319, -33.5, 151.25, 20.5, N2kGNSSt_GPS, N2kGNSSm_DGNSS, 9, 0.9, 1.5, 22.1, 1,
                             &station);
       },
       {{"date", Day},
        {"time", 45319},
        {"latitude", -33.5},
        {"longitude", 151.25},
        {"altitude", 20.5},
        {"gnssMethod", 2},
        {"satellites", 9},
        {"hdop", 0.9},
        {"pdop", 1.5},
        {"vdop", 1.2},  // sqrt(1.5² - 0.9²)
        {"geoidalSeparation", 22.1},
        {"differentialAge", 3.5},
        {"differentialStation", 402}}},
      {[](tN2kMsg& m) { ZEL_SetN2kPGN129033(m, Day, 45320, -330); },
       {{"date", Day}, {"time", 45320}, {"localOffset", -330}}},
      {[](tN2kMsg& m) { ZEL_SetN2kPGN129044(m, "W84", 0.0125, -0.00625, 1.5, "W84"); },
       {{"localDatum", "W84"},
        {"deltaLatitude", 0.0125},
        {"deltaLongitude", -0.00625},
        {"deltaAltitude", 1.5},
        {"referenceDatum", "W84"}}},
      {[](tN2kMsg& m) { ZEL_SetN2kPGN129283(m, 1, N2kxtem_Autonomous, false, 926); },
       {{"xte", 926}, {"xteValid", "A"}}},
      {[](tN2kMsg& m) {
         ZEL_SetN2kPGN129284(m, 1, 3704, N2khr_true, false, true, N2kdct_GreatCircle, NA, -1, 46.25 * Deg, 50.5 * Deg,
                             3, 4, 48.5, -11.25, 6 * Kn);
       },
       {{"distanceToDestination", 3704},
        {"perpendicular", false},
        {"arrived", true},
        {"originToDestinationTrue", 46.25 * Deg},
        {"bearingToDestinationTrue", 50.5 * Deg},
        {"originId", 3},
        {"destinationId", 4},
        {"destinationLatitude", 48.5},
        {"destinationLongitude", -11.25},
        {"closingVelocity", 6 * Kn}}},
      {[](tN2kMsg& m) { ZEL_SetN2kPGN129291(m, 1, N2khr_true, 90 * Deg, 1 * Kn); },
       {{"setTrue", 90 * Deg}, {"drift", 1 * Kn}}},
      {[](tN2kMsg& m) { ZEL_SetN2kPGN129539(m, 1, N2kGNSSdm_Auto, N2kGNSSdm_3D, 0.9, 1.2, 1.1); },
       {{"gsaMode", "A"}, {"fixMode", 3}, {"hdop", 0.9}, {"vdop", 1.2}, {"pdop", 1.5}}},
      {[](tN2kMsg& m) {
         const std::vector<tSatelliteInfo> satellites = Satellites();
         ZEL_SetN2kPGN129540(m, 1, 0, static_cast<uint8_t>(satellites.size()), satellites.data());
       },
       SatellitesExpected()},
      {[](tN2kMsg& m) { ZEL_SetN2kPGN130306(m, 1, 10 * Kn, 30 * Deg, N2kWind_Apparent); },
       {{"windSpeed", 10 * Kn}, {"mwvAngle", 30 * Deg}, {"mwvReference", "R"}}},
      {[](tN2kMsg& m) { ZEL_SetN2kPGN130306(m, 1, 12 * Kn, 270 * Deg, N2kWind_True_North); },
       {{"windSpeed", 12 * Kn},
        {"windSpeedTrue", 12 * Kn},
        {"windDirectionTrue", 270 * Deg},
        {"mwvAngle", FromBow(270 * Deg)},
        {"mwvReference", "T"}}},
      {[](tN2kMsg& m) { ZEL_SetN2kPGN130306(m, 1, 11 * Kn, 45 * Deg, N2kWind_True_boat); },
       {{"windSpeed", 11 * Kn}, {"windSpeedTrue", 11 * Kn}, {"mwvAngle", 45 * Deg}, {"mwvReference", "T"}}},
      {[](tN2kMsg& m) { SetN2kPGN130310(m, 1, 293.15, 283.15, 101300); },
       {{"waterTemperature", 293.15}, {"airTemperature", 283.15}, {"pressure", 101300}}},
      {[](tN2kMsg& m) { SetN2kPGN130311(m, 1, N2kts_SeaTemperature, 290.15, N2khs_OutsideHumidity, 65, 101200); },
       {{"waterTemperature", 290.15}, {"humidity", 65}, {"pressure", 101200}}},
      {[](tN2kMsg& m) { SetN2kPGN130312(m, 1, 0, N2kts_SeaTemperature, 292.65); }, {{"waterTemperature", 292.65}}},
      {[](tN2kMsg& m) { ZEL_SetN2kPGN130316(m, 1, 1, N2kts_OutsideTemperature, 281.15); },
       {{"airTemperature", 281.15}}},
  };
}

// Every pair of the sample configuration, those on and those commented out,
// and the pairs it does not list whose PGN still feeds the sentence.
const std::vector<tZEL_config::tN0183Entry> Pairs = {
    {129025, "RMC"},
    {129026, "RMC"},
    {129029, "GGA"},
    {129026, "VTG"},
    {127250, "HDG"},
    {130306, "MWV"},
    {128267, "DPT"},
    {130312, "MTW"},
    {129283, "APB"},
    {129284, "APB"},
    {128267, "DBT"},
    {129044, "DTM"},
    {129025, "GLL"},
    {129029, "GLL"},
    {129539, "GSA"},
    {129029, "GSA"},
    {129540, "GSV"},
    {130310, "MDA"},
    {130311, "MDA"},
    {130310, "MTW"},
    {130316, "MTW"},
    {130306, "MWD"},
    {129283, "RMB"},
    {129284, "RMB"},
    {129029, "RMC"},
    {127258, "RMC"},
    {127251, "ROT"},
    {127245, "RSA"},
    {129291, "VDR"},
    {127250, "VHW"},
    {128259, "VHW"},
    {128275, "VLW"},
    {129283, "XTE"},
    {126992, "ZDA"},
    {129033, "ZDA"},
    // not in the sample
    {127237, "APB"},
    {126992, "RMC"},
    {128259, "VTG"},
    {129540, "GSA"},
    {128275, "ZDA"},
    {130306, "MDA"},
    {130312, "MDA"},
    {130316, "MDA"},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: n0183_out_table FILE\n";
    return 2;
  }
  std::ofstream file(argv[1]);
  N0183_gateway_is_active = true;
  configuration.N0183_out = Pairs;
  Initialize_N0183_Out_Handlers();
  tServe_N2kStream* const client = Bridge_Hub.AddStreamHandler(N0183_stream, nullptr);
  if (client == nullptr) {
    std::cerr << "no NMEA 0183 client slot in the hub\n";
    return 1;
  }
  // A second between messages: no sentence is held back as a repeat.
  zel::tScopedManualClock clock;
  json expect = json::object();
  const std::vector<tRow> rows = Rows();
  // Twice: a sentence fed by several PGNs is built by the first of them
  // that asks, so the second round shows it with all the others' data.
  for (int round = 0; round < 2; ++round) {
    for (const tRow& row : rows) {
      tN2kMsg msg;
      row.set(msg);
      msg.Source = 30;
      clock.Advance(std::chrono::seconds(1));
      Handle_PGN_for_NMEA0183_Gateway(msg);
      expect.update(row.expect);
      std::string bytes;
      uint8_t out[4096];
      for (size_t n; (n = client->PopForSend(out, sizeof out)) > 0;) bytes.append(reinterpret_cast<char*>(out), n);
      for (size_t start = 0, end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
        if (end == start) continue;  // the empty line after every sentence
        file << json{{"after", msg.PGN}, {"sentence", bytes.substr(start, end - start)}, {"expect", expect}}.dump()
             << "\n";
      }
    }
  }
  Bridge_Hub.RemoveStreamHandler(client);
  return file.good() ? 0 : 1;
}
