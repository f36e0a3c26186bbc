// PGN handlers: each decodes its message into BDo. A message that does not
// decode, or carries nothing the sentences can use, gives false and builds
// nothing.

#include <algorithm>
#include <array>
#include <cmath>

#include "n0183/n0183_convert.h"
#include "n0183/n0183_out_tables.h"
#include "n0183/n2k_to_n0183.h"
#include "n2k/pgn_environment.h"
#include "n2k/pgn_gnss.h"
#include "n2k/pgn_navigation.h"
#include "n2k/pgn_steering.h"
#include "n2k/pgn_system.h"

namespace {

// Turns decoded NMEA 2000 messages into fields of the shared BDo record, one handler per PGN: each
// calls its parse function, then copies, converts or derives values into BDo. Apart from one
// static VDOP, the handlers keep no state of their own, so whatever a later message writes
// replaces what an earlier one left, NA included, while fields it does not carry keep older
// values. Some handlers read what others stored: course over ground is converted with the last
// stored magnetic variation, and 129029 derives VDOP only while 129539 has given none.
// NoSatelliteValue is the byte that marks an unknown PRN or SNR.
constexpr uint8_t NoSatelliteValue = 255;  // PRN or SNR not known

// The comparison is exact, so only the sentinel itself counts as unknown; a value merely close to
// it is treated as known.
bool Available(double v) { return v != N2kDoubleNA; }

// The true or magnetic side of a bearing, as the message's reference says;
// an unknown reference stores nothing.
void StoreBearing(tN0183_bearing& target, tN2kHeadingReference reference, double value) {
  // Only the side the reference names is written; the other side keeps its previous value, so true
  // and magnetic bearings from different messages can sit side by side.
  if (reference == N2khr_true) target.true_bearing.value = value;
  if (reference == N2khr_magnetic) target.magnetic_bearing.value = value;
}

// Single precision, as the DOP fields are carried.
double Root(double square) { return static_cast<double>(std::sqrt(static_cast<float>(square))); }

// Rounds to the nearest whole number and maps unknown, negative or too large input to the unknown
// marker: 37.6 gives 38, -1 and 300 give 255.
uint8_t Uint8OrNA(double v) {
  return Available(v) && v >= 0 && v < NoSatelliteValue ? static_cast<uint8_t>(std::lround(v)) : NoSatelliteValue;
}

}  // namespace

// The time source is copied as the message gives it, so later sentences can tell where this date
// and time came from.
bool Handle_PGN126992(const tN2kMsg& msg) {
  uint8_t sid;
  uint16_t date;
  double time;
  tN2kTimeSource source;
  if (!ParseN2kPGN126992(msg, sid, date, time, source)) return false;
  BDo.Date.value = date;
  BDo.Time.value = time;
  BDo.TimeSource = source;
  return true;
}

bool Handle_PGN127237(const tN2kMsg& msg) {
  tN2kSteeringMode steering;
  tN2kTurnMode turn;
  tN2kHeadingReference reference;
  tN2kRudderDirectionOrder direction;
  double course, track, vessel_heading, rate_of_turn;
  // The limit flags, limits, commanded rudder and radius of turn are written by the parse straight
  // into BDo; the remaining values come back in locals and are stored below.
  if (!ZEL_ParseN2kPGN127237(msg, BDo.RudderLimitExceeded, BDo.OffHeadingLimitExceeded, BDo.OffTrackLimitExceeded,
                             BDo.Override, steering, turn, reference, direction, BDo.CommandedRudderPosition, course,
                             track, BDo.RudderLimit, BDo.OffHeadingLimit, BDo.RadiusOfTurn, rate_of_turn,
                             BDo.OffTrackLimit, vessel_heading)) {
    return false;
  }
  BDo.SteeringMode = steering;
  BDo.TurnMode = turn;
  BDo.DirectionToSteer.value = direction;
  BDo.RateOfTurn.value = rate_of_turn;
  // An unknown reference makes all three StoreBearing calls store nothing, while the modes,
  // direction and rate of turn above are still replaced.
  StoreBearing(BDo.BearingOriginToDestination, reference, course);
  // The track the autopilot holds is where the boat goes, not where it points.
  StoreBearing(BDo.CourseOverGround, reference, track);
  StoreBearing(BDo.BearingToWaypoint, reference, vessel_heading);
  return true;
}

// Only instances 0 and 1 give a rudder angle; a message from instance 2 stores no angle but still
// replaces DirectionToSteer.
bool Handle_PGN127245(const tN2kMsg& msg) {
  uint8_t instance;
  tN2kRudderDirectionOrder direction;
  double angle_order, position;
  if (!ParseN2kPGN127245(msg, instance, direction, angle_order, position)) return false;
  if (instance == 0) BDo.PortRudderAngle.value = position;
  if (instance == 1) BDo.StarboardRudderAngle.value = position;
  BDo.DirectionToSteer.value = direction;
  return true;
}

// A magnetic heading is the compass's until its deviation is added; HDG
// gives the compass's back with the deviation beside it. An unknown heading
// stays unknown: the variation never turns it into a number on the other side.
bool Handle_PGN127250(const tN2kMsg& msg) {
  uint8_t sid;
  double heading, deviation, variation;
  tN2kHeadingReference reference;
  if (!ParseN2kPGN127250(msg, sid, heading, deviation, variation, reference)) return false;
  BDo.MagneticDeviation.value = deviation;
  // The deviation is added before the variation is applied, so the true heading comes from the
  // corrected one: a compass reading of 100 with deviation 3 is stored as magnetic 103, and the
  // true side is MagneticToTrue(103, variation).
  if (reference == N2khr_magnetic && Available(heading) && Available(deviation)) {
    heading = WrapToCircle(heading + deviation);
  }
  tN0183_bearing& h = BDo.Heading;
  // An unknown reference stores no heading, though the deviation above has already been replaced.
  if (reference == N2khr_magnetic || reference == N2khr_true) {
    const bool magnetic = reference == N2khr_magnetic;
    (magnetic ? h.magnetic_bearing : h.true_bearing).value = heading;
    // Without a variation the opposite side is not touched and keeps whatever an earlier message
    // gave it.
    if (Available(variation)) {
      BDo.MagneticVariation.value = variation;
      const double other = !Available(heading) ? N2kDoubleNA
                           : magnetic          ? MagneticToTrue(heading, variation)
                                               : TrueToMagnetic(heading, variation);
      (magnetic ? h.true_bearing : h.magnetic_bearing).value = other;
    }
  }
  return true;
}

// Shares RateOfTurn with 127237; whichever of the two arrived last is what the sentences carry.
bool Handle_PGN127251(const tN2kMsg& msg) {
  uint8_t sid;
  double rate;
  if (!ParseN2kPGN127251(msg, sid, rate)) return false;
  BDo.RateOfTurn.value = rate;
  return true;
}

// BDo.Date is also written by 126992, 128275, 129029 and 129033, so it holds the date of whichever
// came last; the variation replaces the one 127250 may have stored.
bool Handle_PGN127258(const tN2kMsg& msg) {
  uint8_t sid;
  tN2kMagneticVariation source;
  uint16_t date;
  double variation;
  if (!ZEL_ParseN2kPGN127258(msg, sid, source, date, variation)) return false;
  BDo.Date.value = date;
  BDo.MagneticVariation.value = variation;
  return true;
}

// The reference type is read but not stored; the ground speed replaces the one 129026 may have
// given.
bool Handle_PGN128259(const tN2kMsg& msg) {
  uint8_t sid;
  double water, ground;
  tN2kSpeedWaterReferenceType type;
  if (!ParseN2kPGN128259(msg, sid, water, ground, type)) return false;
  BDo.WaterSpeed.value = water;
  BDo.SpeedOverGround.value = ground;
  return true;
}

bool Handle_PGN128267(const tN2kMsg& msg) {
  uint8_t sid;
  double depth, offset, range;
  if (!ParseN2kPGN128267(msg, sid, depth, offset, range)) return false;
  BDo.Depth.value = depth;
  BDo.DepthOffset.value = offset;
  BDo.DepthRange = range;
  return true;
}

// Log and trip arrive as integers; the integer NA becomes the double NA, and any other value is
// stored as its number, so a trip of 1852 becomes 1852.0.
bool Handle_PGN128275(const tN2kMsg& msg) {
  uint16_t date;
  double time;
  uint32_t log, trip;
  if (!ParseN2kPGN128275(msg, date, time, log, trip)) return false;
  BDo.Date.value = date;
  BDo.Time.value = time;
  BDo.TotalWaterDistance.value = log == N2kUInt32NA ? N2kDoubleNA : log;
  BDo.TripWaterDistance.value = trip == N2kUInt32NA ? N2kDoubleNA : trip;
  // The message carries no time source, so the date and time it just wrote are tagged as GPS time.
  BDo.TimeSource = N2ktimes_GPS;
  return true;
}

bool Handle_PGN129025(const tN2kMsg& msg) {
  double latitude, longitude;
  if (!ZEL_ParseN2kPGN129025(msg, latitude, longitude)) return false;
  BDo.CurrentLatitude.value = latitude;
  BDo.CurrentLongitude.value = longitude;
  return true;
}

// Course over ground is kept apart from the heading: RMC and VTG carry where
// the boat goes, HDG and VHW where it points.
bool Handle_PGN129026(const tN2kMsg& msg) {
  uint8_t sid;
  tN2kHeadingReference reference;
  double cog, sog;
  if (!ZEL_ParseN2kPGN129026(msg, sid, reference, cog, sog)) return false;
  tN0183_bearing& course = BDo.CourseOverGround;
  // The other side is converted with the variation stored by an earlier message, and becomes NA
  // when none is known yet, unlike the heading, which keeps its old opposite side.
  if (reference == N2khr_magnetic) {
    course.magnetic_bearing.value = cog;
    course.true_bearing.value = Available(cog) && Available(BDo.MagneticVariation.value)
                                    ? MagneticToTrue(cog, BDo.MagneticVariation.value)
                                    : N2kDoubleNA;
  } else {
    course.true_bearing.value = cog;
    course.magnetic_bearing.value = Available(cog) && Available(BDo.MagneticVariation.value)
                                        ? TrueToMagnetic(cog, BDo.MagneticVariation.value)
                                        : N2kDoubleNA;
  }
  BDo.SpeedOverGround.value = sog;
  return true;
}

bool Handle_PGN129029(const tN2kMsg& msg) {
  uint8_t sid, satellites, references;
  uint16_t date;
  double time, latitude, longitude, altitude, hdop, pdop, separation;
  tN2kGNSStype type;
  tN2kGNSSmethod method;
  // Sized like the satellite tables, so the parse can return at most this many reference stations.
  std::array<tN2kGNSSReferenceStation, tN0183BoatData::MaxNumberOfSatellites> stations{};
  if (!ZEL_ParseN2kPGN129029(msg, sid, date, time, latitude, longitude, altitude, type, method, satellites, hdop, pdop,
                             separation, references, stations.data(), stations.size())) {
    return false;
  }
  BDo.Date.value = date;
  BDo.Time.value = time;
  BDo.CurrentLatitude.value = latitude;
  BDo.CurrentLongitude.value = longitude;
  BDo.Altitude.value = altitude;
  BDo.GNSStype = type;
  BDo.GNSSmethod.value = method;
  BDo.SatelliteCount.value = satellites;
  BDo.HDOP.value = hdop;
  BDo.PDOP.value = pdop;
  BDo.GeoidalSeparation.value = separation;
  BDo.GPSReferenceCount.value = references;
  // A count of zero or one larger than the array copies no stations; entries past n in BDo keep
  // what earlier messages left.
  const size_t n = references >= 1 && references <= stations.size() ? references : 0;
  for (size_t i = 0; i < n; ++i) {
    BDo.GPS_ReferenceStationType[i].value = stations[i].ReferenceStationType;
    BDo.GPS_ReferenceIDs[i].value = stations[i].ReferenceStationID;
    BDo.GPS_ReferenceAgeOfCorrection[i].value = stations[i].AgeOfCorrection;
  }
  // GGA's differential fields describe the station the fix uses: the first.
  BDo.DifferentialAge.value = n > 0 ? stations[0].AgeOfCorrection : N2kDoubleNA;
  BDo.DifferentialReference.value =
      n > 0 && stations[0].ReferenceStationID != 0xFFF ? stations[0].ReferenceStationID : N2kUInt16NA;
  // Without 129539 the vertical DOP is what this message's two leave, and
  // follows them from message to message.
  static double derived_vdop = N2kDoubleNA;
  // A VDOP that 129539 sent differs from the derived one and is therefore kept; only an unknown or
  // previously derived VDOP is replaced. With PDOP 2.5 and HDOP 1.5: 6.25 - 2.25 = 4, root 2. fabs
  // keeps the root defined when HDOP exceeds PDOP.
  if ((!Available(BDo.VDOP.value) || BDo.VDOP.value == derived_vdop) && Available(pdop) && Available(hdop)) {
    BDo.VDOP.value = derived_vdop = Root(std::fabs(pdop * pdop - hdop * hdop));
  }
  return true;
}

bool Handle_PGN129033(const tN2kMsg& msg) {
  uint16_t date;
  double time, offset;
  if (!ZEL_ParseN2kPGN129033(msg, date, time, offset)) return false;
  BDo.Date.value = date;
  BDo.Time.value = time;
  // The offset to local time is stored beside the date and time it goes with.
  BDo.LocalTimeDelta.value = offset;
  return true;
}

bool Handle_PGN129044(const tN2kMsg& msg) {
  tN2kDatumCode local, reference;
  double dlat, dlon, dalt;
  if (!ZEL_ParseN2kPGN129044(msg, local, dlat, dlon, dalt, reference)) return false;
  BDo.LocalDatumCode.value.assign(local);
  BDo.DeltaLatitude.value = dlat;
  BDo.DeltaLongitude.value = dlon;
  BDo.DeltaAltitude.value = dalt;
  BDo.ReferenceDatumCode.value.assign(reference);
  return true;
}

// The status fields of APB and XTE say whether the cross track error they
// carry can be steered by.
bool Handle_PGN129283(const tN2kMsg& msg) {
  uint8_t sid;
  double xte;
  // The XTE mode and the navigation terminated flag are written by the parse straight into BDo.
  if (!ZEL_ParseN2kPGN129283(msg, sid, BDo.XTEMode, BDo.NavigationTerminated, xte)) return false;
  BDo.CrossTrackError.value = xte;
  // Both flags get the same value: an unknown error or a terminated route makes both false, a
  // known error on an active route makes both true.
  const bool valid = Available(xte) && !BDo.NavigationTerminated;
  BDo.LoranBlinkOK.value = valid;
  BDo.LoranCycleLockOK.value = valid;
  return true;
}

bool Handle_PGN129284(const tN2kMsg& msg) {
  uint8_t sid;
  tN2kHeadingReference reference;
  bool perpendicular, arrival;
  double origin_to_destination, to_destination;
  // Distance, calculation type, ETA, IDs, destination position and closing velocity are parsed
  // straight into BDo; only the flags and the two bearings come back in locals.
  if (!ZEL_ParseN2kPGN129284(msg, sid, BDo.DistanceToDestination.value, reference, perpendicular, arrival,
                             BDo.DistanceCalculationType, BDo.ETATime, BDo.ETADate, origin_to_destination,
                             to_destination, BDo.OriginID.value, BDo.DestinationID.value, BDo.DestinationLatitude.value,
                             BDo.DestinationLongitude.value, BDo.WaypointClosingVelocity)) {
    return false;
  }
  BDo.PerpendicularPassed.value = perpendicular;
  BDo.ArrivalCircleEntered.value = arrival;
  StoreBearing(BDo.BearingOriginToDestination, reference, origin_to_destination);
  StoreBearing(BDo.BearingToDestination, reference, to_destination);
  return true;
}

bool Handle_PGN129291(const tN2kMsg& msg) {
  uint8_t sid;
  tN2kHeadingReference reference;
  double set, drift;
  if (!ZEL_ParseN2kPGN129291(msg, sid, reference, set, drift)) return false;
  BDo.Drift.value = drift;
  // An unknown set leaves the previous set as it was, while the drift is always replaced; any
  // reference other than magnetic stores the set as true.
  if (Available(set)) (reference == N2khr_magnetic ? BDo.Set.magnetic_bearing : BDo.Set.true_bearing).value = set;
  return true;
}

bool Handle_PGN129539(const tN2kMsg& msg) {
  uint8_t sid;
  // HDOP, VDOP and TDOP land directly in BDo, and the VDOP written here is the one 129029 then
  // leaves alone.
  if (!ZEL_ParseN2kPGN129539(msg, sid, BDo.GPSDesiredMode, BDo.GPSMode, BDo.HDOP.value, BDo.VDOP.value,
                             BDo.TDOP.value)) {
    return false;
  }
  if (Available(BDo.HDOP.value) && Available(BDo.VDOP.value)) {
    // PDOP is rebuilt from the two: HDOP 1.2 and VDOP 1.6 give 1.44 + 2.56 = 4, root 2. 129029
    // later replaces it with the PDOP it carries.
    BDo.PDOP.value = Root(BDo.HDOP.value * BDo.HDOP.value + BDo.VDOP.value * BDo.VDOP.value);
  }
  return true;
}

bool Handle_PGN129540(const tN2kMsg& msg) {
  uint8_t sid, mode, count;
  std::array<tSatelliteInfo, tN0183BoatData::MaxNumberOfSatellites> satellites{};
  if (!ZEL_ParseN2kPGN129540(msg, sid, mode, count, satellites.data(), satellites.size())) return false;
  // A count above the array's size is cut to that size, so the loop below never reads past what
  // the parse filled.
  count = std::min<uint8_t>(count, tN0183BoatData::MaxNumberOfSatellites);
  BDo.GSVRangeResidualMode.value = mode;
  BDo.GSVCount.value = count;
  // Every slot is written; those past count get a default tSatelliteInfo, so satellites from a
  // longer earlier message do not linger.
  for (size_t i = 0; i < satellites.size(); ++i) {
    const tSatelliteInfo s = i < count ? satellites[i] : tSatelliteInfo{};
    BDo.GSV_PRN[i] = s.PRN;
    BDo.GSV_Elevation[i] = s.Elevation;
    BDo.GSV_Azimuth[i] = s.Azimuth;
    BDo.GSV_SignalToNoise[i] = Uint8OrNA(s.SNR);
    BDo.GSV_RangeResiduals[i] = s.RangeResiduals;
    BDo.GSV_Status[i] = s.UsageStatus;
  }
  return true;
}

// Each wind reference keeps its own direction, and the sentences say which
// one the last message gave (BDo.WindReference): an apparent wind is never
// written as a true one.
bool Handle_PGN130306(const tN2kMsg& msg) {
  uint8_t sid;
  double speed, angle;
  tN2kWindReference reference;
  if (!ZEL_ParseN2kPGN130306(msg, sid, speed, angle, reference)) return false;
  // True north wind needs a speed or a direction; either one alone is stored and the missing one
  // keeps its older value.
  if (reference == N2kWind_True_North) {
    if (!Available(speed) && !Available(angle)) return false;
    if (Available(speed)) BDo.WindSpeed.value = BDo.TrueWindSpeed.value = speed;
    if (Available(angle)) BDo.WindBearing.true_bearing.value = angle;
    BDo.WindReference = reference;
    return true;
  }
  // Every other reference needs an angle, and then stores the speed even when it is unknown.
  // Apparent 12 at 40 sets WindRelativeAngle 40 and WindSpeed 12, leaving TrueWindSpeed as it was.
  if (!Available(angle)) return false;
  switch (reference) {
    case N2kWind_Apparent:
      BDo.WindRelativeAngle.value = angle;
      break;
    case N2kWind_True_boat:
    case N2kWind_True_water:
      BDo.WindTrueRelativeAngle.value = angle;
      break;
    case N2kWind_Magnetic:
      BDo.WindBearing.magnetic_bearing.value = angle;
      break;
    default:  // an error or unknown reference says nothing of where the wind is
      return false;
  }
  BDo.WindSpeed.value = speed;
  if (reference != N2kWind_Apparent) BDo.TrueWindSpeed.value = speed;
  BDo.WindReference = reference;
  return true;
}

bool Handle_PGN130310(const tN2kMsg& msg) {
  uint8_t sid;
  // Water and air temperature and pressure are all written by the parse straight into BDo.
  if (!ParseN2kPGN130310(msg, sid, BDo.WaterTemperature.value, BDo.AirTemperature.value,
                         BDo.BarometricPressure.value)) {
    return false;
  }
  return true;
}

bool Handle_PGN130311(const tN2kMsg& msg) {
  uint8_t sid;
  tN2kTempSource temperature_source;
  tN2kHumiditySource humidity_source;
  double temperature, humidity;
  if (!ParseN2kPGN130311(msg, sid, temperature_source, temperature, humidity_source, humidity,
                         BDo.BarometricPressure.value)) {
    return false;
  }
  // Only a sea temperature and an outside humidity are kept; other sources are decoded and
  // dropped, though the pressure was already written.
  if (temperature_source == N2kts_SeaTemperature && Available(temperature)) BDo.WaterTemperature.value = temperature;
  if (humidity_source == N2khs_OutsideHumidity && Available(humidity)) BDo.RelativeHumidity.value = humidity;
  return true;
}

namespace {

// Returns false for an unknown temperature or any source other than sea or outside, so the calling
// handler reports nothing usable.
bool StoreTemperature(tN2kTempSource source, double temperature) {
  if (!Available(temperature)) return false;
  if (source == N2kts_SeaTemperature) {
    BDo.WaterTemperature.value = temperature;
    return true;
  }
  if (source == N2kts_OutsideTemperature) {
    BDo.AirTemperature.value = temperature;
    return true;
  }
  return false;
}

}  // namespace

bool Handle_PGN130312(const tN2kMsg& msg) {
  uint8_t sid, instance;
  tN2kTempSource source;
  double actual, set;
  // The && runs StoreTemperature only after a successful parse; the set temperature is decoded but
  // not used.
  return ParseN2kPGN130312(msg, sid, instance, source, actual, set) && StoreTemperature(source, actual);
}

bool Handle_PGN130316(const tN2kMsg& msg) {
  uint8_t sid, instance;
  tN2kTempSource source;
  double actual, set;
  return ZEL_ParseN2kPGN130316(msg, sid, instance, source, actual, set) && StoreTemperature(source, actual);
}
