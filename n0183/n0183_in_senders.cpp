// PGN senders: each builds its message from BDi and sends it on the
// secondary side, from where it is bridged to the primary bus and streamed.

#include <algorithm>
#include <array>
#include <cmath>

#include "bridge/bridge_hub.h"
#include "bridge/side/nodes.h"
#include "n0183/n0183_convert.h"
#include "n0183/n0183_in_tables.h"
#include "n0183/n0183_to_n2k.h"
#include "n2k/pgn_engine.h"
#include "n2k/pgn_environment.h"
#include "n2k/pgn_gnss.h"
#include "n2k/pgn_navigation.h"
#include "n2k/pgn_steering.h"
#include "n2k/pgn_system.h"

namespace {

// Every sender ends here. The source address is filled in at this point rather than by each
// builder, so each PGN below leaves with the address NMEA2000_BR reports when it is sent.
void Send(tN2kMsg& msg) {
  msg.Source = NMEA2000_BR->GetN2kSource();
  Bridge_Hub.InjectMessage(msg, No_Message_Source);
}

// An item counts as present only when it differs from N2kDoubleNA. The handlers leave an item at
// that value, or set it to it, when a field is empty or marked invalid.
bool Available(const tN0183_double& d) { return d.value != N2kDoubleNA; }

// The true side when the bearing has one, else the magnetic side.
tN2kHeadingReference ReferenceOf(const tN0183_bearing& b) {
  // When both sides are set, the true side wins. A bearing with neither side set reports magnetic.
  return Available(b.true_bearing) ? N2khr_true : N2khr_magnetic;
}

uint32_t WholeMetres(double metres) {
  // N2kDoubleNA, negative values, NaN (whose comparisons all fail) and anything from 4294967295 up
  // give N2kUInt32NA. Other values round to the nearest metre, so 1852.6 becomes 1853.
  return metres == N2kDoubleNA || !(metres >= 0 && metres < 4294967295.0) ? N2kUInt32NA
                                                                          : static_cast<uint32_t>(std::llround(metres));
}

// The apparent wind angle clockwise from the bow; VWR gives port-side angles
// from 0 to 180.
double ApparentWindAngle() {
  const double angle = BDi.WindRelativeAngle.value;
  if (angle == N2kDoubleNA) return angle;
  // An MWV angle carries 'R' and passes through unchanged. A VWR port angle of 30° (0.5236 rad) is
  // negated to -0.5236 and wraps to 5.7596 rad, which is 330°.
  return WrapToCircle(BDi.WindRelativeToBow.value == 'L' ? -angle : angle);
}

// Sends one message per temperature that is present, with instance 0 and no set temperature, and
// sends nothing when both are missing. The function pointer lets 130312 and 130316 share this
// loop.
void SendTemperatures(void (*set)(tN2kMsg&, uint8_t, uint8_t, tN2kTempSource, double, double)) {
  if (Available(BDi.WaterTemperature)) {
    tN2kMsg msg;
    set(msg, SID, 0, N2kts_SeaTemperature, BDi.WaterTemperature.value, N2kDoubleNA);
    Send(msg);
  }
  if (Available(BDi.AirTemperature)) {
    tN2kMsg msg;
    set(msg, SID, 0, N2kts_OutsideTemperature, BDi.AirTemperature.value, N2kDoubleNA);
    Send(msg);
  }
}

}  // namespace

void Send_126992() {
  tN2kMsg msg;
  // Date holds days since 1970 and Time holds seconds since midnight, as SetDate and ReadTime
  // store them.
  SetN2kPGN126992(msg, SID, BDi.Date.value, BDi.Time.value, N2ktimes_GPS);
  Send(msg);
}

void Send_127237() {
  // The reference is chosen once from the heading, and use_true is passed to every Get. This keeps
  // all three bearings in the message on the same side as the reference it declares.
  const tN2kHeadingReference reference = ReferenceOf(BDi.Heading);
  const bool use_true = reference == N2khr_true;
  tN2kMsg msg;
  ZEL_SetN2kPGN127237(
      msg, BDi.RudderLimitExceeded, BDi.OffHeadingLimitExceeded, BDi.OffTrackLimitExceeded, BDi.Override,
      static_cast<tN2kSteeringMode>(BDi.SteeringMode), static_cast<tN2kTurnMode>(BDi.TurnMode), reference,
      static_cast<tN2kRudderDirectionOrder>(BDi.DirectionToSteer.value), BDi.CommandedRudderPosition,
      BDi.BearingOriginToDestination.Get(use_true), BDi.CourseOverGround.Get(use_true) /* track */, BDi.RudderLimit,
      BDi.OffHeadingLimit,
      BDi.RadiusOfTurn, BDi.RateOfTurn.value, BDi.OffTrackLimit, BDi.BearingToWaypoint.Get(use_true));
  Send(msg);
}

void Send_127245() {
  const auto direction = static_cast<tN2kRudderDirectionOrder>(BDi.DirectionToSteer.value);
  tN2kMsg msg;
  // The starboard rudder goes out as instance 1 even when its angle is N2kDoubleNA. The port
  // rudder goes out as instance 0 only when RSA gave it a valid angle.
  SetN2kPGN127245(msg, 1, direction, N2kDoubleNA, BDi.StarboardRudderAngle.value);
  Send(msg);
  if (!Available(BDi.PortRudderAngle)) return;
  tN2kMsg port;
  SetN2kPGN127245(port, 0, direction, N2kDoubleNA, BDi.PortRudderAngle.value);
  Send(port);
}

void Send_127250() {
  tN2kMsg msg;
  // This order prefers the magnetic heading, the reverse of ReferenceOf. HDM, HDT and VHW reset
  // the deviation to N2kDoubleNA, so only an HDG heading carries one here.
  if (Available(BDi.Heading.magnetic_bearing)) {
    // HDG's sensor heading goes out with its deviation; any other has none.
    SetN2kPGN127250(msg, SID, BDi.Heading.magnetic_bearing.value, BDi.MagneticDeviation.value,
                    BDi.MagneticVariation.value, N2khr_magnetic);
  } else if (Available(BDi.Heading.true_bearing)) {
    SetN2kPGN127250(msg, SID, BDi.Heading.true_bearing.value, N2kDoubleNA, BDi.MagneticVariation.value, N2khr_true);
  } else {
    // With no heading on either side, nothing is sent at all.
    return;
  }
  Send(msg);
}

void Send_127251() {
  tN2kMsg msg;
  SetN2kPGN127251(msg, SID, BDi.RateOfTurn.value);
  Send(msg);
}

void Send_127258() {
  // A missing variation is handed to Try_to_make_Magnetic_Variation. When that returns false, no
  // message goes out.
  if (!Available(BDi.MagneticVariation) && !Try_to_make_Magnetic_Variation(BDi)) return;
  tN2kMsg msg;
  ZEL_SetN2kPGN127258(msg, SID, N2kmagvar_Calc, BDi.Date.value, BDi.MagneticVariation.value);
  Send(msg);
}

void Send_127488() {
  const uint8_t engine = BDi.LastEngineUpdate.value;
  // Guards the array index, so only an engine number below MaxEngines reaches EngineRPM.
  if (engine >= tN0183BoatData::MaxEngines) return;
  tN2kMsg msg;
  ZEL_SetN2kPGN127488(msg, engine, BDi.EngineRPM[engine].value, N2kDoubleNA, N2kInt8NA);
  Send(msg);
}

void Send_128259() {
  tN2kMsg msg;
  // Water speed and ground speed go out together. The water reference is always given as a paddle
  // wheel.
  SetN2kPGN128259(msg, SID, BDi.WaterSpeed.value, BDi.SpeedOverGround.value, N2kSWRT_Paddle_wheel);
  Send(msg);
}

void Send_128267() {
  tN2kMsg msg;
  SetN2kPGN128267(msg, SID, BDi.Depth.value, BDi.DepthOffset.value, N2kDoubleNA);
  Send(msg);
}

void Send_128275() {
  tN2kMsg msg;
  // The log distances are turned into whole metres here, so a missing or out-of-range distance
  // goes out as N2kUInt32NA.
  SetN2kPGN128275(msg, BDi.Date.value, BDi.Time.value, WholeMetres(BDi.TotalWaterDistance.value),
                  WholeMetres(BDi.TripWaterDistance.value));
  Send(msg);
}

void Send_129025() {
  tN2kMsg msg;
  ZEL_SetN2kPGN129025(msg, BDi.CurrentLatitude.value, BDi.CurrentLongitude.value);
  Send(msg);
}

void Send_129026() {
  const tN2kHeadingReference reference = ReferenceOf(BDi.CourseOverGround);
  tN2kMsg msg;
  ZEL_SetN2kPGN129026(msg, SID, reference, BDi.CourseOverGround.Get(reference == N2khr_true),
                      BDi.SpeedOverGround.value);
  Send(msg);
}

void Send_129029() {
  // All station slots are copied. GPSReferenceCount, which GGA sets to 0 or 1, tells the builder
  // how many of them count.
  std::array<tN2kGNSSReferenceStation, tN0183BoatData::MaxNumberOfSatellites> stations;
  for (size_t i = 0; i < stations.size(); ++i) {
    stations[i].ReferenceStationType = BDi.GPS_ReferenceStationType[i].value;
    stations[i].ReferenceStationID = BDi.GPS_ReferenceIDs[i].value;
    stations[i].AgeOfCorrection = BDi.GPS_ReferenceAgeOfCorrection[i].value;
  }
  tN2kMsg msg;
  ZEL_SetN2kPGN129029(msg, SID, BDi.Date.value, BDi.Time.value, BDi.CurrentLatitude.value, BDi.CurrentLongitude.value,
                      BDi.Altitude.value, static_cast<tN2kGNSStype>(BDi.GNSStype),
                      static_cast<tN2kGNSSmethod>(BDi.GNSSmethod.value), BDi.SatelliteCount.value, BDi.HDOP.value,
                      BDi.PDOP.value, BDi.GeoidalSeparation.value, BDi.GPSReferenceCount.value, stations.data());
  Send(msg);
}

void Send_129033() {
  tN2kMsg msg;
  ZEL_SetN2kPGN129033(msg, BDi.Date.value, BDi.Time.value, BDi.LocalTimeDelta.value);
  Send(msg);
}

void Send_129044() {
  tN2kMsg msg;
  ZEL_SetN2kPGN129044(msg, BDi.LocalDatumCode.value.c_str(), BDi.DeltaLatitude.value, BDi.DeltaLongitude.value,
                      BDi.DeltaAltitude.value, BDi.ReferenceDatumCode.value.c_str());
  Send(msg);
}

void Send_129283() {
  tN2kMsg msg;
  ZEL_SetN2kPGN129283(msg, SID, BDi.XTEMode, BDi.NavigationTerminated, BDi.CrossTrackError.value);
  Send(msg);
}

void Send_129284() {
  const tN2kHeadingReference reference = ReferenceOf(BDi.BearingToDestination);
  const bool use_true = reference == N2khr_true;
  tN2kMsg msg;
  ZEL_SetN2kPGN129284(msg, SID, BDi.DistanceToDestination.value, reference, BDi.PerpendicularPassed.value,
                      BDi.ArrivalCircleEntered.value, BDi.DistanceCalculationType, BDi.ETATime, BDi.ETADate,
                      BDi.BearingOriginToDestination.Get(use_true), BDi.BearingToDestination.Get(use_true),
                      BDi.OriginID.value, BDi.DestinationID.value, BDi.DestinationLatitude.value,
                      BDi.DestinationLongitude.value, BDi.WaypointClosingVelocity);
  Send(msg);
}

void Send_129291() {
  // Sends only when the set, on either side, or the drift is present.
  if (!Available(BDi.Set.true_bearing) && !Available(BDi.Set.magnetic_bearing) && !Available(BDi.Drift)) return;
  const tN2kHeadingReference reference = ReferenceOf(BDi.Set);
  tN2kMsg msg;
  ZEL_SetN2kPGN129291(msg, SID, reference, BDi.Set.Get(reference == N2khr_true), BDi.Drift.value);
  Send(msg);
}

void Send_129539() {
  tN2kMsg msg;
  ZEL_SetN2kPGN129539(msg, SID, BDi.GPSDesiredMode, BDi.GPSMode, BDi.HDOP.value, BDi.VDOP.value, BDi.TDOP.value);
  Send(msg);
}

void Send_129540() {
  std::array<tSatelliteInfo, tN0183BoatData::MaxNumberOfSatellites> satellites;
  // The count is clamped to the array size, so the loop never reads past the GSV arrays. Slots
  // beyond the count are left as constructed.
  const uint8_t count = std::min<uint8_t>(BDi.GSVCount.value, tN0183BoatData::MaxNumberOfSatellites);
  for (uint8_t i = 0; i < count; ++i) {
    tSatelliteInfo& s = satellites[i];
    s.PRN = BDi.GSV_PRN[i];
    s.Elevation = BDi.GSV_Elevation[i];
    s.Azimuth = BDi.GSV_Azimuth[i];
    // GSV stores 255 (N2kUInt8NA) for an empty SNR field. That value becomes N2kDoubleNA here
    // rather than an SNR of 255.
    s.SNR = BDi.GSV_SignalToNoise[i] == N2kUInt8NA ? N2kDoubleNA : BDi.GSV_SignalToNoise[i];
    s.RangeResiduals = BDi.GSV_RangeResiduals[i];
    s.UsageStatus = static_cast<tN2kPRNUsageStatus>(BDi.GSV_Status[i]);
  }
  tN2kMsg msg;
  ZEL_SetN2kPGN129540(msg, SID, BDi.GSVRangeResidualMode.value, count, satellites.data());
  Send(msg);
}

// The wind of the last wind sentence: apparent or true from the bow, or the
// bearing from north.
void Send_130306() {
  double angle = N2kDoubleNA;
  // WindReference is set by whichever of MWV, VWR, MDA or MWD came last, so the angle follows that
  // sentence's kind.
  tN2kWindReference reference = BDi.WindReference;
  if (reference == N2kWind_Apparent) {
    angle = ApparentWindAngle();
  } else if (reference == N2kWind_True_boat) {
    angle = BDi.WindTrueRelativeAngle.value;
  } else {
    // The true-north case comes from MDA or MWD. GetBearingAndReference picks one side of
    // WindBearing, and the number it gives for that side is sent as the wind reference.
    uint8_t bearing_reference;
    GetBearingAndReference(BDi.WindBearing, bearing_reference, angle);
    reference = static_cast<tN2kWindReference>(bearing_reference);
  }
  tN2kMsg msg;
  ZEL_SetN2kPGN130306(msg, SID, BDi.WindSpeed.value, angle, reference);
  Send(msg);
}

void Send_130310() {
  tN2kMsg msg;
  SetN2kPGN130310(msg, SID, BDi.WaterTemperature.value, BDi.AirTemperature.value, BDi.BarometricPressure.value);
  Send(msg);
}

void Send_130311() {
  tN2kMsg msg;
  SetN2kPGN130311(msg, SID, N2kts_SeaTemperature, BDi.WaterTemperature.value, N2khs_OutsideHumidity,
                  BDi.RelativeHumidity.value, BDi.BarometricPressure.value);
  Send(msg);
}

// The two temperature PGNs differ only in the builder passed in.
void Send_130312() { SendTemperatures(SetN2kPGN130312); }

void Send_130316() { SendTemperatures(ZEL_SetN2kPGN130316); }

void Send_130578() {
  tN2kMsg msg;
  ZEL_SetN2kPGN130578(msg, BDi.LongitudinalWaterSpeed.value, BDi.TransverseWaterSpeed.value,
                      BDi.LongitudinalGroundSpeed.value, BDi.TransverseGroundSpeed.value, BDi.SternWaterSpeed,
                      BDi.SternGroundSpeed);
  Send(msg);
}
