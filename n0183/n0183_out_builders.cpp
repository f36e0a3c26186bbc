// Sentence builders: each writes its sentence from BDo and hands it to
// Send_N0183_Sentence. Unknown values are empty fields, never numbers.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "core/utils.h"
#include "n0183/n0183_convert.h"
#include "n0183/n0183_module.h"
#include "n0183/n0183_out_tables.h"
#include "n0183/n2k_to_n0183.h"

namespace {

// Field formats, each with its leading comma, as PutFormat expects.
constexpr char two_digit_int_format[] = ",%02i";
constexpr char elevation_format[] = ",%02.0f";
constexpr char azimuth_format[] = ",%03.0f";
constexpr char dop_format[] = ",%3.2f";
constexpr char bar_format[] = ",%.3f";      // to the millibar
constexpr char minutes_format[] = ",%.4f";  // DTM's offsets, as a position's minutes

// Unit factors: 3600/1852 knots per m/s, 1/1852 nautical miles per metre, 1/0.3048 feet and
// 1/1.8288 fathoms per metre, and 180/π·60 degrees per minute for each rad/s.
constexpr double MsToKnots = 1.9438461717893492;
constexpr double MToNm = 0.0005399568034557236;
constexpr double MToFeet = 3.280839895013123;
constexpr double MToFathoms = 0.5468066491688539;
constexpr double PaToInHg = 0.00029529971444517615;
constexpr double PaToBar = 1e-5;
constexpr double RadPerSToDegPerMin = 3437.7492368196695;
constexpr double MsToKmh = 3.6;
// Marks an empty PRN or signal-to-noise slot in the satellite arrays.
constexpr uint8_t NoSatelliteValue = 255;

// Compares only with N2kDoubleNA; a value that is not finite is caught later by the record's Add.
bool Available(double v) { return v != N2kDoubleNA; }
bool Available(const tN0183_double& d) { return Available(d.value); }

// The talker ID is the configured prefix, "ZQ" unless set.
void Start(tZEL_N0183msg& msg, const char* code) { msg.Build(code, N0183_ZEL_Source, '$'); }

// Time as hhmmss.ss; empty when unknown.
void AddTime(tZEL_N0183msg& msg) { msg.Add(Convert_to_N0183_GPStime(BDo.Time.value)); }

// "R" to steer right (starboard), "L" left (port), empty otherwise.
void AddSteer(tZEL_N0183msg& msg) {
  // Direction 1 is steer right and 2 is steer left; any other value gives an empty field.
  const uint8_t d = BDo.DirectionToSteer.value;
  if (d == 1) {
    msg.Add('R');
  } else if (d == 2) {
    msg.Add('L');
  } else {
    msg.Add();
  }
}

// A distance in nautical miles; its side is told by the steer letter.
void AddNauticalMiles(tZEL_N0183msg& msg, double metres) {
  // The magnitude alone is written, since the side goes out as the steer letter.
  msg.Add(Available(metres) ? std::fabs(metres) * MToNm : N2kDoubleNA, format_double);
}

void AddFAAMode(tZEL_N0183msg& msg) {
  // 'V' writes no field at all. Each caller adds the mode last, so the sentence is just one field
  // shorter.
  if (BDo.FAAModeIndicator.value != 'V') msg.Add(BDo.FAAModeIndicator.value);
}

void AddFlag(tZEL_N0183msg& msg, bool set) {
  if (set) {
    msg.Add('A');
  } else {
    msg.Add();
  }
}

// Degrees of a bearing side with the given format, then the reference letter;
// two empty fields when unknown.
bool AddDegrees(tZEL_N0183msg& msg, const tN0183_double& radians, char reference) {
  return msg.Add(radians, RadToDeg, reference);
}

// APB and XTE say "A" only for a cross track error that can be steered by.
void AddValidity(tZEL_N0183msg& msg) {
  // Each gives "A" or "V" from the Loran flags held in BDo.
  msg.AddBool(BDo.LoranBlinkOK.value);
  msg.AddBool(BDo.LoranCycleLockOK.value);
}

void AddWaypointID(tZEL_N0183msg& msg, double id) {
  // Rounded to the nearest whole number (12.6 gives 13). A negative ID, or one at or above
  // N2kInt32NA, would be taken for unavailable or overflow int, so it gives an empty field.
  msg.Add(Available(id) && id >= 0 && id < N2kInt32NA ? static_cast<int>(std::llround(id)) : N2kInt32NA);
}

// A datum code without the blanks that pad it. The bus may send any byte: a
// code with one a sentence cannot carry (a comma would split the field, a star
// end the sentence, a control character make it unreadable) counts as none.
std::string_view DatumCode(const std::string& code) {
  std::string_view v(code);
  while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
  for (const char c : v) {
    // Printable characters from blank to '}' pass, except the six listed; '~' and DEL fall outside
    // the range. "W84 " gives "W84", and "W8,4" gives none.
    if (c < ' ' || c > '}' || std::string_view("!$*,\\^").find(c) != std::string_view::npos) return {};
  }
  return v;
}

// ddmmyy, or an empty field for an unknown date.
std::string Date() { return BDo.Date.value == N2kUInt16NA ? std::string() : DateFromDaysSince1JAN1970(BDo.Date.value); }

// NMEA 0183 fix modes: 1 none, 2 2D, 3 3D.
int FixMode(tN2kGNSSDOPmode mode) {
  switch (mode) {
    case N2kGNSSdm_1D:
      return 1;
    case N2kGNSSdm_2D:
      return 2;
    case N2kGNSSdm_3D:
      return 3;
    default:
      // Every other mode, Auto included, gives an empty field.
      return N2kInt32NA;
  }
}

// The wind's angle from the bow, true: given as such, or the north-referenced
// direction less the heading on the same reference. Unknown without one.
double TrueWindAngleFromBow() {
  // Boat- and water-referenced winds already hold the angle from the bow. For north or magnetic
  // references the heading on the same reference is subtracted: wind 350° and heading 20° give
  // 330°.
  switch (BDo.WindReference) {
    case N2kWind_True_boat:
    case N2kWind_True_water:
      return BDo.WindTrueRelativeAngle.value;
    case N2kWind_True_North:
      if (!Available(BDo.WindBearing.true_bearing) || !Available(BDo.Heading.true_bearing)) return N2kDoubleNA;
      return WrapToCircle(BDo.WindBearing.true_bearing.value - BDo.Heading.true_bearing.value);
    case N2kWind_Magnetic:
      if (!Available(BDo.WindBearing.magnetic_bearing) || !Available(BDo.Heading.magnetic_bearing)) {
        return N2kDoubleNA;
      }
      return WrapToCircle(BDo.WindBearing.magnetic_bearing.value - BDo.Heading.magnetic_bearing.value);
    default:
      return N2kDoubleNA;
  }
}

}  // namespace

void Send_APB(long pgn) {
  // CheckStutter decides for this PGN and formatter whether the sentence is skipped.
  if (CheckStutter(pgn, "APB")) return;
  tZEL_N0183msg msg;
  Start(msg, "APB");
  AddValidity(msg);
  AddNauticalMiles(msg, BDo.CrossTrackError.value);
  AddSteer(msg);
  msg.Add('N');
  AddFlag(msg, BDo.ArrivalCircleEntered.value);
  AddFlag(msg, BDo.PerpendicularPassed.value);
  // In order: bearing from origin to destination, destination ID, bearing to destination, then
  // bearing to the waypoint. Each bearing is given as true when known, else magnetic.
  msg.AddTrueOrMagnetic(BDo.BearingOriginToDestination);
  AddWaypointID(msg, BDo.DestinationID.value);
  msg.AddTrueOrMagnetic(BDo.BearingToDestination);
  msg.AddTrueOrMagnetic(BDo.BearingToWaypoint);
  Send_N0183_Sentence(msg);
}

void Send_DBT(long) {
  tZEL_N0183msg msg;
  Start(msg, "DBT");
  // The same depth three times, in feet, metres and fathoms; an unknown depth gives six empty
  // fields.
  msg.Add(BDo.Depth, MToFeet, 'f');
  msg.Add(BDo.Depth, 'M');
  msg.Add(BDo.Depth, MToFathoms, 'F');
  Send_N0183_Sentence(msg);
}

void Send_DPT(long) {
  tZEL_N0183msg msg;
  Start(msg, "DPT");
  // The holder's own format is used; the factor of 1 keeps an unknown depth empty.
  msg.Add(BDo.Depth, 1.0);
  msg.Add(BDo.DepthOffset, 1.0);
  Send_N0183_Sentence(msg);
}

// A four-character local datum ends in its subdivision; a shorter one is
// the datum alone (the common "W84" is not "W8" subdivision "4").
void Send_DTM(long) {
  tZEL_N0183msg msg;
  Start(msg, "DTM");
  const std::string_view local = DatumCode(BDo.LocalDatumCode.value);
  // One character or none gives two empty fields, and two or three characters give the datum with
  // an empty subdivision. Four or more give all but the last character, then that last character
  // as the subdivision: "999A" gives "999" and "A".
  if (local.size() < 2) {
    msg.Add();
    msg.Add();
  } else if (local.size() < 4) {
    msg.Add(local);
    msg.Add();
  } else {
    msg.Add(local.substr(0, local.size() - 1));
    if (local.back() == ' ') {
      msg.Add();
    } else {
      msg.Add(local.back());
    }
  }
  // The offsets go out in minutes of arc.
  const double dlat = BDo.DeltaLatitude.value, dlon = BDo.DeltaLongitude.value;
  // Degrees times 60 give minutes, the sign becomes the letter, and -0.0025° goes out as 0.1500
  // with 'S'. An unknown offset picks 'S' or 'W', because the marker is negative, but still writes
  // two empty fields.
  msg.Add(Available(dlat) ? std::fabs(dlat) : N2kDoubleNA, 60.0, minutes_format, dlat < 0 ? 'S' : 'N');
  msg.Add(Available(dlon) ? std::fabs(dlon) : N2kDoubleNA, 60.0, minutes_format, dlon < 0 ? 'W' : 'E');
  msg.Add(BDo.DeltaAltitude.value, format_double);
  const std::string_view reference = DatumCode(BDo.ReferenceDatumCode.value);
  // With no usable reference code, "W84" is written.
  msg.Add(reference.empty() ? std::string_view("W84") : reference);
  Send_N0183_Sentence(msg);
}

void Send_GGA(long pgn) {
  if (CheckStutter(pgn, "GGA")) return;
  tZEL_N0183msg msg;
  Start(msg, "GGA");
  AddTime(msg);
  msg.AddLatLong(BDo.CurrentLatitude);
  msg.AddLatLong(BDo.CurrentLongitude);
  const uint8_t method = BDo.GNSSmethod.value;
  // The 8-bit and 16-bit unavailable values become N2kInt32NA, so they go out as empty fields
  // rather than as 255 or 65535.
  msg.Add(method == N2kUInt8NA ? N2kInt32NA : method, BDo.GNSSmethod.format);
  const uint8_t count = BDo.SatelliteCount.value;
  msg.Add(count == N2kUInt8NA ? N2kInt32NA : count, BDo.SatelliteCount.format);
  msg.Add(BDo.HDOP.value, dop_format);
  msg.Add(BDo.Altitude, 'M');
  msg.Add(BDo.GeoidalSeparation, 'M');
  msg.Add(BDo.DifferentialAge, 1.0);
  const uint16_t station = BDo.DifferentialReference.value;
  msg.Add(station == N2kUInt16NA ? N2kInt32NA : station, BDo.DifferentialReference.format);
  Send_N0183_Sentence(msg);
}

void Send_GLL(long pgn) {
  if (CheckStutter(pgn, "GLL")) return;
  tZEL_N0183msg msg;
  Start(msg, "GLL");
  msg.AddLatLong(BDo.CurrentLatitude);
  msg.AddLatLong(BDo.CurrentLongitude);
  AddTime(msg);
  // "A" needs both coordinates to be known.
  msg.AddBool(Available(BDo.CurrentLatitude) && Available(BDo.CurrentLongitude));
  AddFAAMode(msg);
  Send_N0183_Sentence(msg);
}

// The satellites listed are those 129540 reports as used in the solution.
void Send_GSA(long pgn) {
  if (CheckStutter(pgn, "GSA")) return;
  tZEL_N0183msg msg;
  Start(msg, "GSA");
  msg.Add(BDo.GPSDesiredMode == N2kGNSSdm_Auto ? 'A' : 'M');
  msg.Add(FixMode(BDo.GPSMode));
  int listed = 0;
  // Only satellites that 129540 marks as used, with or without differential corrections, are
  // listed, up to MaxNumberOfSatellites.
  const int count = BDo.GSVCount.value == N2kUInt8NA ? 0 : BDo.GSVCount.value;
  for (int i = 0; i < count && listed < tN0183BoatData::MaxNumberOfSatellites; ++i) {
    const uint8_t status = BDo.GSV_Status[i];
    if (BDo.GSV_PRN[i] == NoSatelliteValue || (status != N2kDD124_UsedInSolutionWithoutDifferentialCorrections &&
                                               status != N2kDD124_UsedWithDifferentialCorrections)) {
      continue;
    }
    msg.Add(BDo.GSV_PRN[i], two_digit_int_format);
    ++listed;
  }
  // Empty fields fill the unused slots, so the three DOP fields keep their positions.
  for (; listed < tN0183BoatData::MaxNumberOfSatellites; ++listed) msg.Add();
  msg.Add(BDo.PDOP.value, dop_format);
  msg.Add(BDo.HDOP.value, dop_format);
  msg.Add(BDo.VDOP.value, dop_format);
  Send_N0183_Sentence(msg);
}

void Send_GSV(long) {
  const int n =
      std::min<int>(BDo.GSVCount.value == N2kUInt8NA ? 0 : BDo.GSVCount.value, tN0183BoatData::MaxNumberOfSatellites);
  // Four satellites per sentence: 0 to 4 need one sentence, 5 to 8 need two, and more need three.
  const int group = n < 5 ? 1 : n < 9 ? 2 : 3;
  for (int k = 1; k <= group; ++k) {
    tZEL_N0183msg msg;
    Start(msg, "GSV");
    // The sentence number is written as "01", "02" and so on; Set_Message would read its last
    // character back into sid.
    msg.sid = static_cast<char>('0' + k);
    msg.Add(group);
    msg.Add(k, two_digit_int_format);
    msg.Add(n);
    const int first = (k - 1) * 4;
    // With n = 6, sentence 2 covers indices 4 and 5. With n = 0 one slot of four empty fields is
    // still written, since last is at least first + 1.
    const int last = std::max(first + 1, std::min(first + 4, n));
    for (int i = first; i < last; ++i) {
      const uint8_t prn = BDo.GSV_PRN[i], snr = BDo.GSV_SignalToNoise[i];
      msg.Add(i < n && prn != NoSatelliteValue ? prn : N2kInt32NA, two_digit_int_format);
      msg.Add(i < n ? BDo.GSV_Elevation[i] : N2kDoubleNA, RadToDeg, elevation_format);
      msg.Add(i < n ? BDo.GSV_Azimuth[i] : N2kDoubleNA, RadToDeg, azimuth_format);
      msg.Add(i < n && snr != NoSatelliteValue ? snr : N2kInt32NA, two_digit_int_format);
    }
    Send_N0183_Sentence(msg);
  }
}

void Send_HDG(long) {
  // Nothing is sent when heading, deviation and variation are all unknown.
  if (!Available(BDo.Heading.magnetic_bearing) && !Available(BDo.MagneticDeviation) &&
      !Available(BDo.MagneticVariation)) {
    return;
  }
  tZEL_N0183msg msg;
  Start(msg, "HDG");
  // The compass's own heading: the magnetic one less its deviation.
  const double magnetic = BDo.Heading.magnetic_bearing.value, deviation = BDo.MagneticDeviation.value;
  // 100° magnetic with 3° deviation gives a compass heading of 97° (worked in radians).
  const double compass = !Available(magnetic)   ? N2kDoubleNA
                         : Available(deviation) ? WrapToCircle(magnetic - deviation)
                                                : magnetic;
  msg.Add(compass, RadToDeg, BDo.Heading.magnetic_bearing.format);
  msg.AddBearing(deviation);
  msg.AddBearing(BDo.MagneticVariation.value);
  Send_N0183_Sentence(msg);
}

void Send_MDA(long pgn) {
  if (CheckStutter(pgn, "MDA")) return;
  tZEL_N0183msg msg;
  Start(msg, "MDA");
  bool data = false;
  // Each writer returns true only for a value it wrote, so MDA goes out only when at least one
  // value is known.
  data |= msg.Add(BDo.BarometricPressure, PaToInHg, 'I');
  // Written from the raw value in bar: 101325 Pa gives 1.013 B.
  data |= msg.Add(BDo.BarometricPressure.value, PaToBar, bar_format, 'B');
  data |= msg.AddTemp(BDo.AirTemperature, 'C');
  data |= msg.AddTemp(BDo.WaterTemperature, 'C');
  data |= msg.Add(BDo.RelativeHumidity, 1.0);
  data |= msg.Add(BDo.AbsoluteHumidity, 1.0);
  data |= msg.AddTemp(BDo.DewPoint, 'C');
  data |= AddDegrees(msg, BDo.WindBearing.true_bearing, 'T');
  data |= AddDegrees(msg, BDo.WindBearing.magnetic_bearing, 'M');
  data |= msg.Add(BDo.TrueWindSpeed, MsToKnots, 'N');
  data |= msg.Add(BDo.TrueWindSpeed, 'M');
  if (data) Send_N0183_Sentence(msg);
}

void Send_MTW(long pgn) {
  // MTW carries nothing but the water temperature, so it is not sent without one.
  if (CheckStutter(pgn, "MTW") || !Available(BDo.WaterTemperature)) return;
  tZEL_N0183msg msg;
  Start(msg, "MTW");
  msg.AddTemp(BDo.WaterTemperature, 'C');
  Send_N0183_Sentence(msg);
}

void Send_MWD(long) {
  tZEL_N0183msg msg;
  Start(msg, "MWD");
  msg.Add(BDo.WindBearing.true_bearing.value, RadToDeg, 'T');
  AddDegrees(msg, BDo.WindBearing.magnetic_bearing, 'M');
  msg.Add(BDo.TrueWindSpeed, MsToKnots, 'N');
  msg.Add(BDo.TrueWindSpeed, 'M');
  Send_N0183_Sentence(msg);
}

// "R" for the apparent wind, "T" for the true wind, both from the bow. A true
// wind whose angle from the bow needs a heading nobody gave goes out as no
// sentence rather than as a north-referenced direction.
void Send_MWV(long) {
  tZEL_N0183msg msg;
  Start(msg, "MWV");
  // An apparent wind goes out with 'R'. Any other known reference needs an angle from the bow, and
  // an unknown reference gives two empty fields. The status is always "A".
  if (BDo.WindReference == N2kWind_Apparent) {
    msg.Add(BDo.WindRelativeAngle.value, RadToDeg, 'R');
  } else if (BDo.WindReference != N2kWind_Unavailable) {
    const double angle = TrueWindAngleFromBow();
    if (!Available(angle)) return;
    msg.Add(angle, RadToDeg, 'T');
  } else {
    msg.Add();
    msg.Add();
  }
  msg.Add(BDo.WindSpeed, 'M');
  msg.Add('A');
  Send_N0183_Sentence(msg);
}

void Send_RMB(long pgn) {
  if (CheckStutter(pgn, "RMB")) return;
  tZEL_N0183msg msg;
  Start(msg, "RMB");
  // The status is always "A".
  msg.Add('A');
  AddNauticalMiles(msg, BDo.CrossTrackError.value);
  AddSteer(msg);
  AddWaypointID(msg, BDo.OriginID.value);
  AddWaypointID(msg, BDo.DestinationID.value);
  msg.AddLatLong(BDo.DestinationLatitude);
  msg.AddLatLong(BDo.DestinationLongitude);
  AddNauticalMiles(msg, BDo.DistanceToDestination.value);
  msg.Add(BDo.BearingToDestination.true_bearing, RadToDeg);
  msg.Add(BDo.WaypointClosingVelocity, MsToKnots, format_double);
  AddFlag(msg, BDo.ArrivalCircleEntered.value);
  AddFAAMode(msg);
  Send_N0183_Sentence(msg);
}

void Send_RMC(long pgn) {
  if (CheckStutter(pgn, "RMC")) return;
  tZEL_N0183msg msg;
  Start(msg, "RMC");
  AddTime(msg);
  // Valid only with a position from a fix: plotters and autopilots trust an "A".
  const bool valid = Available(BDo.Time) && Available(BDo.CurrentLatitude) && Available(BDo.CurrentLongitude) &&
                     BDo.GNSSmethod.value != N2kGNSSm_noGNSS;
  msg.Add(valid ? 'A' : 'V');
  msg.AddLatLong(BDo.CurrentLatitude);
  msg.AddLatLong(BDo.CurrentLongitude);
  msg.Add(BDo.SpeedOverGround.value, MsToKnots, format_double);
  msg.Add(BDo.CourseOverGround.true_bearing.value, RadToDeg, format_double);
  msg.Add(Date());
  msg.AddBearing(BDo.MagneticVariation.value);
  AddFAAMode(msg);
  Send_N0183_Sentence(msg);
}

void Send_ROT(long) {
  tZEL_N0183msg msg;
  Start(msg, "ROT");
  // 0.01 rad/s gives 34.38 degrees per minute. An unknown rate leaves both the value and the "A"
  // empty.
  msg.Add(BDo.RateOfTurn, RadPerSToDegPerMin, 'A');
  Send_N0183_Sentence(msg);
}

void Send_RSA(long) {
  // Nothing is sent when both rudder angles are unknown.
  if (!Available(BDo.StarboardRudderAngle) && !Available(BDo.PortRudderAngle)) return;
  tZEL_N0183msg msg;
  Start(msg, "RSA");
  msg.Add(BDo.StarboardRudderAngle, RadToDeg, 'A');
  msg.Add(BDo.PortRudderAngle, RadToDeg, 'A');
  Send_N0183_Sentence(msg);
}

void Send_VDR(long) {
  tZEL_N0183msg msg;
  Start(msg, "VDR");
  msg.Add(BDo.Set.true_bearing.value, RadToDeg, 'T');
  AddDegrees(msg, BDo.Set.magnetic_bearing, 'M');
  // The drift fields are written only when known; they come last, so leaving them out only
  // shortens the sentence.
  if (Available(BDo.Drift)) msg.Add(BDo.Drift.value * MsToKnots, 'N');
  Send_N0183_Sentence(msg);
}

void Send_VHW(long pgn) {
  if (CheckStutter(pgn, "VHW")) return;
  tZEL_N0183msg msg;
  Start(msg, "VHW");
  AddDegrees(msg, BDo.Heading.true_bearing, 'T');
  AddDegrees(msg, BDo.Heading.magnetic_bearing, 'M');
  msg.Add(BDo.WaterSpeed, MsToKnots, 'N');
  msg.Add(BDo.WaterSpeed, MsToKmh, 'K');
  Send_N0183_Sentence(msg);
}

void Send_VLW(long) {
  tZEL_N0183msg msg;
  Start(msg, "VLW");
  // Total and trip water distance, both in nautical miles.
  msg.Add(BDo.TotalWaterDistance, MToNm, 'N');
  msg.Add(BDo.TripWaterDistance, MToNm, 'N');
  Send_N0183_Sentence(msg);
}

void Send_VTG(long) {
  tZEL_N0183msg msg;
  Start(msg, "VTG");
  msg.Add(BDo.CourseOverGround.true_bearing.value, RadToDeg, 'T');
  msg.Add(BDo.CourseOverGround.magnetic_bearing.value, RadToDeg, 'M');
  msg.Add(BDo.SpeedOverGround.value, MsToKnots, 'N');
  msg.Add(BDo.SpeedOverGround.value, MsToKmh, 'K');
  AddFAAMode(msg);
  Send_N0183_Sentence(msg);
}

void Send_XTE(long) {
  tZEL_N0183msg msg;
  Start(msg, "XTE");
  AddValidity(msg);
  AddNauticalMiles(msg, BDo.CrossTrackError.value);
  AddSteer(msg);
  msg.Add('N');
  AddFAAMode(msg);
  Send_N0183_Sentence(msg);
}

void Send_ZDA(long pgn) {
  if (CheckStutter(pgn, "ZDA")) return;
  tZEL_N0183msg msg;
  Start(msg, "ZDA");
  AddTime(msg);
  const std::string date = Date();
  // Date() gives ddmmyy or nothing, so only a six-character date is split into day, month and
  // year.
  if (date.size() == 6) {
    msg.Add(std::string_view(date).substr(0, 2));
    msg.Add(std::string_view(date).substr(2, 2));
    // The year is always taken as 20yy.
    char year[5] = {'2', '0', date[4], date[5], '\0'};
    msg.Add(std::string_view(year, 4));
  } else {
    msg.Add();
    msg.Add();
    msg.Add();
  }
  const double delta = BDo.LocalTimeDelta.value;
  if (Available(delta)) {
    // The delta is in minutes, and the integer cast rounds toward zero: -330 gives hours -5 and
    // minutes 330 - 300 = 30, written as "-5" and "30".
    const int hours = static_cast<int>(delta / 60);
    const int minutes = static_cast<int>(std::fabs(delta) - std::abs(hours) * 60);
    msg.Add(hours, two_digit_int_format);
    msg.Add(minutes, two_digit_int_format);
  }
  Send_N0183_Sentence(msg);
}
