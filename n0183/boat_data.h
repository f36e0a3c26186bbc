#pragma once
// Everything the NMEA 0183 gateway knows about the boat, in SI units: one
// record for sentences coming in (BDi) and one for sentences going out.
// Every item starts "not available" (or at the value given beside it) and
// keeps the last value a sentence or message gave it.

#include <array>
#include <cstddef>
#include <cstdint>

#include "n0183/n0183_values.h"
#include "n2k/n2k_types.h"

template <typename T, size_t N>
constexpr std::array<T, N> Filled(T value) {
  std::array<T, N> a{};
  a.fill(value);
  return a;
}

struct tN0183BoatData {
  static constexpr int MaxNumberOfSatellites = 12;
  static constexpr int MaxEngines = 5;

  tN0183_double Depth;        // below the transducer, m
  tN0183_double DepthOffset;  // m
  tN0183_string LocalDatumCode, ReferenceDatumCode, DatumName;
  tN0183_double DeltaLatitude, DeltaLongitude;  // degrees, as 129044 (the sentence: minutes)
  tN0183_double DeltaAltitude;                  // m
  tN0183_uint8 SatelliteCount;
  tN0183_uint8 GNSSmethod;                    // NMEA 2000 coding
  tN0183_double Altitude, GeoidalSeparation;  // m
  tN0183_double DifferentialAge;              // s
  tN0183_uint16 DifferentialReference;        // station ID
  tN0183_latitude CurrentLatitude;
  tN0183_longitude CurrentLongitude;
  tN0183_bool PositionValid;
  tN2kGNSSDOPmode GPSDesiredMode = N2kGNSSdm_Auto;
  tN2kGNSSDOPmode GPSMode = N2kGNSSdm_Auto;
  tN0183_double PDOP, HDOP, VDOP, TDOP;
  tN0183_uint8 GPSReferenceCount;  // entries in the three reference arrays
  std::array<tN0183_uint8, MaxNumberOfSatellites> GPS_ReferenceStationType;
  std::array<tN0183_uint16, MaxNumberOfSatellites> GPS_ReferenceIDs;              // 12 bits in NMEA 2000
  std::array<tN0183_double, MaxNumberOfSatellites> GPS_ReferenceAgeOfCorrection;  // s
  // GSV: satellites collected so far, sentences in the group, the last one
  // taken, residual mode, satellites in view.
  tN0183_uint8 GSVCount, GSVGroupCount, GSVLastGroup, GSVRangeResidualMode, GSVTotalInView;
  std::array<uint8_t, MaxNumberOfSatellites> GSV_PRN{}, GSV_SignalToNoise{}, GSV_Status{};
  std::array<double, MaxNumberOfSatellites> GSV_Elevation = Filled<double, MaxNumberOfSatellites>(N2kDoubleNA),
                                            GSV_Azimuth = GSV_Elevation,
                                            GSV_RangeResiduals = GSV_Elevation;  // rad, rad, m

  tN0183_bearing WindBearing;       // the direction the wind comes from, true and magnetic
  tN0183_double WindRelativeAngle;  // apparent, rad from the bow, on
                                    // WindRelativeToBow's side
  tN0183_double WindSpeed;          // m/s
  // The last true wind's speed, m/s (MWD and MDA carry no apparent wind).
  tN0183_double TrueWindSpeed;
  tN0183_char WindRelativeToBow;  // "L" or "R"
  // True wind relative to the bow (MWV "T"), rad, clockwise.
  tN0183_double WindTrueRelativeAngle;
  // Which of the three wind directions the last wind sentence gave; 130306
  // carries that one (unavailable: the bearing, whichever side it has).
  tN2kWindReference WindReference = N2kWind_Unavailable;
  tN0183_double BarometricPressure;                            // Pa
  tN0183_double AirTemperature, WaterTemperature, DewPoint;    // K
  tN0183_double RelativeHumidity, AbsoluteHumidity;            // %
  std::array<tN0183_char, MaxEngines> EngineRPMsource;         // "S" shaft, "E" engine
  std::array<tN0183_double, MaxEngines> EngineRPM, PropPitch;  // rev/min, %
  tN0183_uint8 LastEngineUpdate;                               // engine number of the last RPM sentence
  tN0183_double StarboardRudderAngle, PortRudderAngle;         // rad
  tN0183_bool LoranBlinkOK, LoranCycleLockOK, PerpendicularPassed;
  tN0183_double OriginID, DestinationID;  // waypoint numbers
  tN0183_double CrossTrackError;          // m
  tN0183_uint8 DirectionToSteer{0};       // 0 none, 1 right (starboard), 2 left (port)
  tN0183_latitude DestinationLatitude;
  tN0183_longitude DestinationLongitude;
  tN0183_double DistanceToDestination;  // m
  tN0183_double SpeedOverGround;        // m/s
  tN0183_double ClosingSpeed;           // not used; see WaypointClosingVelocity
  tN0183_bool ArrivalCircleEntered;
  tN0183_char FAAModeIndicator{'V'};
  tN0183_uint16 Date;  // days since 1970-01-01
  tN0183_double Time;  // seconds since midnight UTC
  tN0183_char GPS_Status{'V'};
  tN0183_double RateOfTurn;      // rad/s
  tN0183_double LocalTimeDelta;  // minutes
  tN0183_bearing Heading, BearingOriginToDestination, BearingToDestination, BearingToWaypoint;
  // Where the boat goes (RMC, VTG), apart from where it points (Heading).
  tN0183_bearing CourseOverGround;
  tN0183_double MagneticVariation, MagneticDeviation;                   // rad, east positive
  tN0183_double WaterSpeed;                                             // m/s
  tN0183_double TotalWaterDistance, TripWaterDistance, GroundDistance;  // m
  tN0183_double LongitudinalWaterSpeed, TransverseWaterSpeed, LongitudinalGroundSpeed, TransverseGroundSpeed;
  tN0183_bearing Set;   // current set, rad
  tN0183_double Drift;  // m/s
  uint8_t GNSStype = 0;
  tN2kOnOff RudderLimitExceeded = N2kOnOff_Unavailable, OffHeadingLimitExceeded = N2kOnOff_Unavailable,
            OffTrackLimitExceeded = N2kOnOff_Unavailable, Override = N2kOnOff_Unavailable;
  uint8_t SteeringMode = 255, TurnMode = 255;
  double RudderLimit = N2kDoubleNA, CommandedRudderPosition = N2kDoubleNA, OffHeadingLimit = N2kDoubleNA,
         RadiusOfTurn = N2kDoubleNA, OffTrackLimit = N2kDoubleNA;
  tN2kXTEMode XTEMode = N2kxtem_Autonomous;
  bool NavigationTerminated = false;
  tN2kDistanceCalculationType DistanceCalculationType = N2kdct_GreatCircle;
  double ETATime = N2kDoubleNA;
  int16_t ETADate = -1;
  double WaypointClosingVelocity = N2kDoubleNA;  // m/s
  double DepthRange = N2kDoubleNA;               // m
  tN2kTimeSource TimeSource = N2ktimes_GPS;
  double SternWaterSpeed = N2kDoubleNA, SternGroundSpeed = N2kDoubleNA;  // m/s
};
