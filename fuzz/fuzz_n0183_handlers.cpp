// The inbound NMEA 0183 converter over arbitrary sentences. The input is a
// list of lines; each that parses is read by every sentence handler in turn
// (the cursor reset before each), then every PGN sender builds its message
// from the boat data, then the sentence goes the gateway's way through
// Handle_NMEA0183Msg with every handler paired with every sender. The boat
// data starts afresh with each input, so one input is one reproducible story
// (a GSV group, a variation that completes a later bearing).
//
// Besides not crashing: no boat-data number is ever NaN or infinite (the
// encoders would have to guess what to send), no position lies beyond the
// poles or the date line, and every message sent is a PGN of the senders
// with a length a message can have.
//
// The seed sentences come from receivers' captures published with the gpsd
// regression tests (BSD-2-Clause), the rest are made up.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string_view>

#include "core/clock.h"
#include "n0183/n0183_in_tables.h"
#include "n0183/n0183_to_n2k.h"
#include "n0183/n0183_tracker.h"
#include "n2k/pgn_gnss.h"
#include "tests/support/n0183_in_sink.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

bool Number(double v) { return v == N2kDoubleNA || std::isfinite(v); }

bool InRange(double degrees, double limit) { return degrees == N2kDoubleNA || std::fabs(degrees) <= limit; }

// Every floating-point item of the boat data.
using tItem = tN0183_double tN0183BoatData::*;
constexpr tItem Items[] = {
    &tN0183BoatData::Depth, &tN0183BoatData::DepthOffset, &tN0183BoatData::DeltaLatitude,
    &tN0183BoatData::DeltaLongitude, &tN0183BoatData::DeltaAltitude, &tN0183BoatData::Altitude,
    &tN0183BoatData::GeoidalSeparation, &tN0183BoatData::DifferentialAge, &tN0183BoatData::PDOP,
    &tN0183BoatData::HDOP, &tN0183BoatData::VDOP, &tN0183BoatData::TDOP, &tN0183BoatData::WindRelativeAngle,
    &tN0183BoatData::WindSpeed, &tN0183BoatData::WindTrueRelativeAngle, &tN0183BoatData::BarometricPressure,
    &tN0183BoatData::AirTemperature, &tN0183BoatData::WaterTemperature, &tN0183BoatData::DewPoint,
    &tN0183BoatData::RelativeHumidity, &tN0183BoatData::AbsoluteHumidity, &tN0183BoatData::StarboardRudderAngle,
    &tN0183BoatData::PortRudderAngle, &tN0183BoatData::OriginID, &tN0183BoatData::DestinationID,
    &tN0183BoatData::CrossTrackError, &tN0183BoatData::DistanceToDestination, &tN0183BoatData::SpeedOverGround,
    &tN0183BoatData::ClosingSpeed, &tN0183BoatData::Time, &tN0183BoatData::RateOfTurn,
    &tN0183BoatData::LocalTimeDelta, &tN0183BoatData::MagneticVariation, &tN0183BoatData::MagneticDeviation,
    &tN0183BoatData::WaterSpeed, &tN0183BoatData::TotalWaterDistance, &tN0183BoatData::TripWaterDistance,
    &tN0183BoatData::GroundDistance, &tN0183BoatData::LongitudinalWaterSpeed,
    &tN0183BoatData::TransverseWaterSpeed, &tN0183BoatData::LongitudinalGroundSpeed,
    &tN0183BoatData::TransverseGroundSpeed, &tN0183BoatData::Drift,
};
constexpr tN0183_bearing tN0183BoatData::*Bearings[] = {
    &tN0183BoatData::WindBearing,          &tN0183BoatData::Heading, &tN0183BoatData::BearingOriginToDestination,
    &tN0183BoatData::BearingToDestination, &tN0183BoatData::BearingToWaypoint, &tN0183BoatData::Set,
};

void CheckBoatData(const tN0183BoatData& bd) {
  for (tItem item : Items) Check(Number((bd.*item).value));
  for (auto bearing : Bearings) {
    const tN0183_bearing& b = bd.*bearing;
    Check(Number(b.true_bearing.value) && Number(b.magnetic_bearing.value) && Number(b.variation.value));
  }
  for (int i = 0; i < tN0183BoatData::MaxNumberOfSatellites; ++i) {
    Check(Number(bd.GSV_Elevation[i]) && Number(bd.GSV_Azimuth[i]) && Number(bd.GSV_RangeResiduals[i]));
    Check(Number(bd.GPS_ReferenceAgeOfCorrection[i].value));
  }
  for (int i = 0; i < tN0183BoatData::MaxEngines; ++i) {
    Check(Number(bd.EngineRPM[i].value) && Number(bd.PropPitch[i].value));
  }
  for (double v : {bd.RudderLimit, bd.CommandedRudderPosition, bd.OffHeadingLimit, bd.RadiusOfTurn,
                   bd.OffTrackLimit, bd.ETATime, bd.WaypointClosingVelocity, bd.DepthRange, bd.SternWaterSpeed,
                   bd.SternGroundSpeed}) {
    Check(Number(v));
  }
  Check(InRange(bd.CurrentLatitude.value, 90) && InRange(bd.CurrentLongitude.value, 180));
  Check(InRange(bd.DestinationLatitude.value, 90) && InRange(bd.DestinationLongitude.value, 180));
}

void CheckPosition(double latitude, double longitude) {
  Check(InRange(latitude, 90) && InRange(longitude, 180));
}

// What reaches the secondary node.
void CheckSent(const tN2kMsg& msg) {
  bool known = false;
  for (const tN0183SenderRow& row : N0183InSenderRows()) known |= row.pgn_number == static_cast<long>(msg.PGN);
  Check(known && msg.DataLen >= 0 && msg.DataLen <= tN2kMsg::MaxDataLen);
  double latitude, longitude;
  if (msg.PGN == 129025 && ParseN2kPGN129025(msg, latitude, longitude)) CheckPosition(latitude, longitude);
  if (msg.PGN == 129029) {
    uint8_t sid, satellites, stations;
    uint16_t days;
    double seconds, altitude, hdop, pdop, separation;
    tN2kGNSStype type;
    tN2kGNSSmethod method;
    tN2kGNSSReferenceStation station[1];
    if (ZEL_ParseN2kPGN129029(msg, sid, days, seconds, latitude, longitude, altitude, type, method, satellites,
                              hdop, pdop, separation, stations, station, 1)) {
      CheckPosition(latitude, longitude);
    }
  }
}

// Once: the converter with every pair, the secondary node writing to the
// check, the clock standing still, the console quiet (a "Saving new" line
// per input would cost more than the conversion).
void SetUpOnce() {
  static zel::tScopedManualClock clock;
  std::cout.setstate(std::ios::badbit);
  DivertSecondaryNode(CheckSent);
  ConfigureEveryN0183InPair();
}

void Convert(tZEL_N0183msg& msg) {
  for (const tN0183HandlerRow& row : N0183InHandlerRows()) {
    msg.Reset();
    row.HandlerFunction(msg);
    CheckBoatData(BDi);
  }
  for (const tN0183SenderRow& row : N0183InSenderRows()) row.SendPGN();
  Handle_NMEA0183Msg(msg);
  CheckBoatData(BDi);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetUpOnce();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  BDi = tN0183BoatData{};
  SID = 0;
  N0183in_Tracker.ClearList();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  tZEL_N0183msg msg;
  while (!input.empty()) {
    const size_t end = input.find('\n');
    const size_t length = end == std::string_view::npos ? input.size() : end + 1;
    if (msg.Set_Message(input.substr(0, length))) Convert(msg);
    input.remove_prefix(length);
  }
  return 0;
}
