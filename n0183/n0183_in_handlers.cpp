// Sentence handlers: each reads its fields in order into BDi. A field that
// is empty leaves its item as it was.

#include <initializer_list>
#include <utility>

#include "core/utils.h"
#include "n0183/n0183_convert.h"
#include "n0183/n0183_in_tables.h"
#include "n0183/n0183_to_n2k.h"

namespace {

constexpr double KnotsToMs = 0.514444;
constexpr double NmToM = 1852.0;
constexpr double DegPerMinToRadPerS = 2.90888e-4;

double& Variation() { return BDi.MagneticVariation.value; }

void Read(tZEL_N0183msg& msg, tN0183_double& target, double scale = 1.0) {
  double v;
  if (msg.Next(v, scale)) target.value = v;
}

void ReadTime(tZEL_N0183msg& msg, tN0183_double& target) {
  double v;
  if (msg.Next(v, 1.0)) target.value = Convert_from_N0183_GPStime(v);
}

// "L" steer to port (2), "R" to starboard (1), anything else none.
void ReadSteer(tZEL_N0183msg& msg) {
  const char c = msg.NextChar();
  BDi.DirectionToSteer.value = c == 'L' ? 2 : c == 'R' ? 1 : 0;
}

void ReadFlag(tZEL_N0183msg& msg, tN0183_bool& target) { target.value = msg.NextChar() == 'A'; }

// An angle and an "E"/"W" letter; west is negative. The letter is passed
// over with an empty angle.
void ReadEastWest(tZEL_N0183msg& msg, tN0183_double& target) {
  double v;
  const bool has = msg.Next(v, DegToRad);
  const char side = msg.NextChar();
  if (has) target.value = side == 'W' ? -v : v;
}

// Degrees and "T"/"M", completed with the boat's variation.
void ReadBearing(tZEL_N0183msg& msg, tN0183_bearing& target) {
  double v;
  const bool has = msg.Next(v, DegToRad);
  const char reference = msg.NextChar();
  if (has) target.Update(reference, v, Variation());
}

// ddmmyy with a day and month that exist; anything else leaves the date.
void SetDate(uint32_t ddmmyy) {
  const uint32_t day = ddmmyy / 10000;
  const uint32_t month = ddmmyy / 100 % 100;
  if (day >= 1 && day <= 31 && month >= 1 && month <= 12) {
    BDi.Date.value = static_cast<uint16_t>(DaysSince1JAN1970(ddmmyy));
  }
}

void ReadMode(tZEL_N0183msg& msg) { msg.Next(BDi.FAAModeIndicator.value); }

// The wind bearing of MDA and MWD: true and magnetic, from north.
void ReadWindBearing(tZEL_N0183msg& msg) {
  const bool first = msg.NextBearing(BDi.WindBearing);
  const bool second = msg.NextBearing(BDi.WindBearing);
  if (first || second) BDi.WindReference = N2kWind_True_North;
}

// A speed in one of two value/unit pairs: the second counts when the first is
// empty.
void ReadEitherSpeed(tZEL_N0183msg& msg, tN0183_double& target) {
  if (msg.NextTyped(target, speed_map)) {
    msg.Skip();
    msg.Skip();
  } else {
    msg.NextTyped(target, speed_map);
  }
}

// VHW and VTG: two direction/reference pairs, then a speed in knots or km/h.
bool ReadDirectionAndSpeed(tZEL_N0183msg& msg, tN0183_bearing& direction, tN0183_double& speed) {
  ReadBearing(msg, direction);
  ReadBearing(msg, direction);
  ReadEitherSpeed(msg, speed);
  return true;
}

// APB and XTE begin alike: two statuses, the error in nautical miles, the
// side to steer and the unit.
void ReadCrossTrack(tZEL_N0183msg& msg) {
  msg.Next(BDi.LoranBlinkOK.value);
  msg.Next(BDi.LoranCycleLockOK.value);
  Read(msg, BDi.CrossTrackError, NmToM);
  ReadSteer(msg);
  msg.Skip();
}

}  // namespace

bool Handle_APB(tZEL_N0183msg& msg) {
  ReadCrossTrack(msg);
  ReadFlag(msg, BDi.ArrivalCircleEntered);
  ReadFlag(msg, BDi.PerpendicularPassed);
  ReadBearing(msg, BDi.BearingOriginToDestination);
  Read(msg, BDi.DestinationID);
  ReadBearing(msg, BDi.BearingToDestination);
  ReadBearing(msg, BDi.BearingToWaypoint);
  return true;
}

bool Handle_DBT(tZEL_N0183msg& msg) {
  bool found = false;
  for (int pair = 0; pair < 3; ++pair) {
    tN0183_double depth;
    if (msg.NextTyped(depth, distance_map) && !found) {
      BDi.Depth.value = depth.value;
      found = true;
    }
  }
  return true;
}

bool Handle_DPT(tZEL_N0183msg& msg) {
  Read(msg, BDi.Depth);
  Read(msg, BDi.DepthOffset);
  return true;
}

bool Handle_DTM(tZEL_N0183msg& msg) {
  const std::string_view code = msg.NextView();
  const std::string_view subdivision = msg.NextView();
  if (!code.empty() && code.size() < 4) {
    BDi.LocalDatumCode.value.assign(code);
    BDi.LocalDatumCode.value.push_back(subdivision.empty() ? ' ' : subdivision.front());
  } else {
    BDi.LocalDatumCode.value.clear();
  }
  // The sentence gives minutes, 129044 degrees.
  constexpr double MinutesToDegrees = 1.0 / 60;
  double v;
  if (msg.Next(v, MinutesToDegrees))
    BDi.DeltaLatitude.value = msg.NextChar() == 'S' ? -v : v;
  else
    msg.Skip();
  if (msg.Next(v, MinutesToDegrees))
    BDi.DeltaLongitude.value = msg.NextChar() == 'W' ? -v : v;
  else
    msg.Skip();
  Read(msg, BDi.DeltaAltitude);
  msg.Next(BDi.ReferenceDatumCode.value);
  return true;
}

bool Handle_GGA(tZEL_N0183msg& msg) {
  ReadTime(msg, BDi.Time);
  msg.NextLatLong(BDi.CurrentLatitude);
  msg.NextLatLong(BDi.CurrentLongitude);
  uint8_t quality;
  // The fix quality and the NMEA 2000 method share their numbers up to 8
  // (simulator): RTK and estimated fixes stay what they are.
  if (msg.Next(quality)) {
    BDi.GNSSmethod.value = quality <= N2kGNSSm_Simulator ? quality : uint8_t{N2kGNSSm_Unavailable};
  }
  msg.Next(BDi.SatelliteCount.value);
  Read(msg, BDi.HDOP);
  msg.NextTyped(BDi.Altitude, distance_map);
  msg.NextTyped(BDi.GeoidalSeparation, distance_map);
  Read(msg, BDi.DifferentialAge);
  msg.Next(BDi.DifferentialReference.value);
  // The differential station is the position's one reference station.
  const bool differential = BDi.DifferentialAge.value != N2kDoubleNA || BDi.DifferentialReference.value != N2kUInt16NA;
  BDi.GPSReferenceCount.value = differential ? 1 : 0;
  if (differential) {
    BDi.GPS_ReferenceStationType[0].value = N2kUInt8NA;
    BDi.GPS_ReferenceIDs[0].value = BDi.DifferentialReference.value;
    BDi.GPS_ReferenceAgeOfCorrection[0].value = BDi.DifferentialAge.value;
  }
  return true;
}

bool Handle_GLL(tZEL_N0183msg& msg) {
  for (int field = 1; field <= 5; ++field) msg.Skip();
  if (msg.NextChar() != 'A') return false;
  msg.Reset();
  msg.NextLatLong(BDi.CurrentLatitude);
  msg.NextLatLong(BDi.CurrentLongitude);
  ReadTime(msg, BDi.Time);
  msg.Skip();
  ReadMode(msg);
  return true;
}

// The fix mode is 1 (none), 2 (2D) or 3 (3D) in a sentence; NMEA 2000
// counts 2D as 1 and 3D as 2, and has no "no fix".
bool Handle_GSA(tZEL_N0183msg& msg) {
  const char selection = msg.NextChar();
  uint8_t mode;
  if (msg.Next(mode)) {
    BDi.GPSMode = mode == 2 ? N2kGNSSdm_2D : mode == 3 ? N2kGNSSdm_3D : N2kGNSSdm_Unavailable;
  }
  BDi.GPSDesiredMode = selection == 'M' ? BDi.GPSMode : N2kGNSSdm_Auto;
  // The satellites in use are no reference stations (those come with GGA's
  // differential fields); 129540 lists the satellites.
  for (int i = 0; i < tN0183BoatData::MaxNumberOfSatellites; ++i) msg.Skip();
  Read(msg, BDi.PDOP);
  Read(msg, BDi.HDOP);
  Read(msg, BDi.VDOP);
  return true;
}

// A group of sentences; the satellites are sent once the group is whole. A
// receiver may see more satellites than the 12 a message carries: its group
// is whole at its last sentence. Four fields a satellite follow the first
// three; a newer receiver ends the sentence with a lone signal ID, which is
// no satellite.
bool Handle_GSV(tZEL_N0183msg& msg) {
  uint8_t total, number, in_view;
  if (!msg.Next(total) || !msg.Next(number) || !msg.Next(in_view)) return false;
  const int satellites_here = (msg.fieldcount - 3 + 1) / 4;
  if (number == 1) {
    BDi.GSVLastGroup.value = 1;
    BDi.GSVGroupCount.value = total;
    BDi.GSVCount.value = 0;
    BDi.GSVTotalInView.value = in_view;
  } else {
    if (total != BDi.GSVGroupCount.value || number != BDi.GSVLastGroup.value + 1) return false;
    BDi.GSVLastGroup.value = number;
  }
  uint8_t& count = BDi.GSVCount.value;
  for (int satellite = 0;
       satellite < satellites_here && count < tN0183BoatData::MaxNumberOfSatellites && count < in_view;
       ++satellite) {
    uint8_t prn;
    if (!msg.Next(prn) || prn == 255) break;
    BDi.GSV_PRN[count] = prn;
    double v = N2kDoubleNA;
    BDi.GSV_Elevation[count] = msg.Next(v, DegToRad) ? v : N2kDoubleNA;
    BDi.GSV_Azimuth[count] = msg.Next(v, DegToRad) ? v : N2kDoubleNA;
    uint8_t snr;
    BDi.GSV_SignalToNoise[count] = msg.Next(snr) ? snr : 255;
    BDi.GSV_Status[count] = 255;
    BDi.GSV_RangeResiduals[count] = N2kDoubleNA;
    ++count;
  }
  return count >= in_view || number == total;
}

// The sensor's heading, with the deviation that belongs to it (none when
// the field is empty: an earlier HDG's is not this heading's).
bool Handle_HDG(tZEL_N0183msg& msg) {
  double heading;
  if (msg.Next(heading, DegToRad)) BDi.Heading.Set('M', heading);
  BDi.MagneticDeviation.value = N2kDoubleNA;
  ReadEastWest(msg, BDi.MagneticDeviation);
  ReadEastWest(msg, BDi.MagneticVariation);
  return true;
}

// A compass without a heading sends the field empty: no new heading, nothing
// to send (the last one would go out again as if current).
bool Handle_HDM(tZEL_N0183msg& msg) {
  double heading;
  if (!msg.Next(heading, DegToRad)) return false;
  BDi.Heading.UpdateMagnetic(heading, Variation());
  BDi.MagneticDeviation.value = N2kDoubleNA;  // applied already
  return true;
}

bool Handle_HDT(tZEL_N0183msg& msg) {
  double heading;
  if (!msg.Next(heading, DegToRad)) return false;
  BDi.Heading.UpdateTrue(heading, Variation());
  BDi.MagneticDeviation.value = N2kDoubleNA;
  return true;
}

bool Handle_HSC(tZEL_N0183msg& msg) {
  const bool first = msg.NextBearing(BDi.BearingToDestination);
  const bool second = msg.NextBearing(BDi.BearingToDestination);
  return first || second;
}

bool Handle_MDA(tZEL_N0183msg& msg) {
  msg.NextTyped(BDi.BarometricPressure, pressure_map);
  msg.NextTyped(BDi.BarometricPressure, pressure_map);
  msg.NextTemperature(BDi.AirTemperature);
  msg.NextTemperature(BDi.WaterTemperature);
  Read(msg, BDi.RelativeHumidity);
  Read(msg, BDi.AbsoluteHumidity);
  msg.NextTemperature(BDi.DewPoint);
  ReadWindBearing(msg);
  msg.NextTyped(BDi.WindSpeed, speed_map);
  msg.NextTyped(BDi.WindSpeed, speed_map);
  return true;
}

bool Handle_MTW(tZEL_N0183msg& msg) { return msg.NextTemperature(BDi.WaterTemperature); }

bool Handle_MWD(tZEL_N0183msg& msg) {
  ReadWindBearing(msg);
  msg.NextTyped(BDi.WindSpeed, speed_map);
  msg.NextTyped(BDi.WindSpeed, speed_map);
  return true;
}

// Both references are angles from the bow, clockwise: "R" the apparent
// wind, "T" the true wind. Neither is a bearing from north.
bool Handle_MWV(tZEL_N0183msg& msg) {
  for (int field = 1; field <= 4; ++field) msg.Skip();
  if (msg.NextChar() != 'A') return false;
  msg.Reset();
  double angle;
  const bool has_angle = msg.Next(angle, DegToRad);
  const char reference = msg.NextChar();
  if (has_angle) {
    if (reference == 'T') {
      BDi.WindTrueRelativeAngle.value = angle;
      BDi.WindReference = N2kWind_True_boat;
    } else {
      BDi.WindRelativeAngle.value = angle;
      BDi.WindRelativeToBow.value = 'R';
      BDi.WindReference = N2kWind_Apparent;
    }
  }
  msg.NextTyped(BDi.WindSpeed, speed_map);
  return true;
}

bool Handle_RMB(tZEL_N0183msg& msg) {
  if (msg.NextChar() == 'V') return false;
  Read(msg, BDi.CrossTrackError, NmToM);
  ReadSteer(msg);
  Read(msg, BDi.OriginID);
  Read(msg, BDi.DestinationID);
  msg.NextLatLong(BDi.DestinationLatitude);
  msg.NextLatLong(BDi.DestinationLongitude);
  Read(msg, BDi.DistanceToDestination, NmToM);
  double bearing;
  if (msg.Next(bearing, DegToRad)) BDi.BearingToDestination.UpdateTrue(bearing, Variation());
  double closing;
  if (msg.Next(closing, KnotsToMs)) BDi.WaypointClosingVelocity = closing;
  ReadFlag(msg, BDi.ArrivalCircleEntered);
  ReadMode(msg);
  return true;
}

// A receiver without a fix says "V" and its fields are stale or empty: no
// PGN is made of them, as with GLL.
bool Handle_RMC(tZEL_N0183msg& msg) {
  ReadTime(msg, BDi.Time);
  msg.Next(BDi.GPS_Status.value);
  if (BDi.GPS_Status.value == 'V') return false;
  msg.NextLatLong(BDi.CurrentLatitude);
  msg.NextLatLong(BDi.CurrentLongitude);
  Read(msg, BDi.SpeedOverGround, KnotsToMs);
  double course;
  const bool has_course = msg.Next(course, DegToRad);
  uint32_t ddmmyy;
  if (msg.Next(ddmmyy)) SetDate(ddmmyy);
  ReadEastWest(msg, BDi.MagneticVariation);
  if (has_course) BDi.CourseOverGround.UpdateTrue(course, Variation());
  ReadMode(msg);
  return true;
}

bool Handle_ROT(tZEL_N0183msg& msg) {
  double rate;
  const bool has_rate = msg.Next(rate, DegPerMinToRadPerS);
  if (msg.NextChar() != 'A') return false;
  if (has_rate) BDi.RateOfTurn.value = rate;
  return true;
}

bool Handle_RPM(tZEL_N0183msg& msg) {
  msg.Skip();  // shaft or engine
  uint8_t engine;
  if (!msg.Next(engine) || engine >= tN0183BoatData::MaxEngines) return false;
  BDi.LastEngineUpdate.value = engine;
  double v;
  const bool has_speed = msg.Next(v, 1.0);
  BDi.EngineRPM[engine].value = has_speed ? v : N2kDoubleNA;
  const bool has_pitch = msg.Next(v, 1.0);
  BDi.PropPitch[engine].value = has_pitch ? v : N2kDoubleNA;
  return has_speed && has_pitch && msg.NextChar() == 'A';
}

bool Handle_RSA(tZEL_N0183msg& msg) {
  for (tN0183_double* angle : {&BDi.StarboardRudderAngle, &BDi.PortRudderAngle}) {
    double v;
    const bool has = msg.Next(v, DegToRad);
    if (msg.NextChar() != 'A') {
      angle->value = N2kDoubleNA;
    } else if (has) {
      angle->value = v;
    }
  }
  return BDi.StarboardRudderAngle.value != N2kDoubleNA || BDi.PortRudderAngle.value != N2kDoubleNA;
}

bool Handle_VBW(tZEL_N0183msg& msg) {
  bool any_valid = false;
  for (auto pair : {std::pair{&BDi.LongitudinalWaterSpeed, &BDi.TransverseWaterSpeed},
                    std::pair{&BDi.LongitudinalGroundSpeed, &BDi.TransverseGroundSpeed}}) {
    Read(msg, *pair.first, KnotsToMs);
    Read(msg, *pair.second, KnotsToMs);
    if (msg.NextChar() == 'A') {
      any_valid = true;
    } else {
      pair.first->value = N2kDoubleNA;
      pair.second->value = N2kDoubleNA;
    }
  }
  return any_valid;
}

bool Handle_VDR(tZEL_N0183msg& msg) {
  msg.NextBearing(BDi.Set);
  msg.NextBearing(BDi.Set);
  msg.NextTyped(BDi.Drift, speed_map);
  return true;
}

bool Handle_VHW(tZEL_N0183msg& msg) {
  BDi.MagneticDeviation.value = N2kDoubleNA;  // its magnetic heading has it applied
  return ReadDirectionAndSpeed(msg, BDi.Heading, BDi.WaterSpeed);
}

bool Handle_VLW(tZEL_N0183msg& msg) {
  msg.NextTyped(BDi.TotalWaterDistance, distance_map);
  msg.NextTyped(BDi.TripWaterDistance, distance_map);
  return true;
}

bool Handle_VTG(tZEL_N0183msg& msg) {
  return ReadDirectionAndSpeed(msg, BDi.CourseOverGround, BDi.SpeedOverGround);
}

bool Handle_VWR(tZEL_N0183msg& msg) {
  double angle;
  const bool has_angle = msg.Next(angle, DegToRad);
  const char side = msg.NextChar();
  if (has_angle) {
    BDi.WindRelativeAngle.value = angle;
    BDi.WindRelativeToBow.value = side;
    BDi.WindReference = N2kWind_Apparent;
  }
  for (int pair = 0; pair < 3; ++pair) msg.NextTyped(BDi.WindSpeed, speed_map);
  return true;
}

bool Handle_XTE(tZEL_N0183msg& msg) {
  ReadCrossTrack(msg);
  ReadMode(msg);
  return true;
}

bool Handle_ZDA(tZEL_N0183msg& msg) {
  ReadTime(msg, BDi.Time);
  uint32_t day, month, year;
  const bool has_day = msg.Next(day);
  const bool has_month = msg.Next(month);
  const bool has_year = msg.Next(year);
  if (has_day && has_month && has_year && day < 100 && month < 100) {
    if (year >= 100) year -= 2000;
    if (year < 100) SetDate(day * 10000 + month * 100 + year);
  }
  double hours, minutes = 0;
  if (msg.Next(hours, 1.0)) {
    msg.Next(minutes, 1.0);
    BDi.LocalTimeDelta.value = hours > 0 ? hours * 60 + minutes : hours * 60 - minutes;
  }
  return true;
}
