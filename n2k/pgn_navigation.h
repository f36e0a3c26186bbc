#pragma once
// Speed, depth, log and route PGNs: 128259, 128267, 128275, 129283, 129284,
// 129285, 129291, 130578. Metres, m/s, radians.

#include <cstddef>
#include <cstdint>

#include "n2k/n2k_msg.h"
#include "n2k/n2k_types.h"

// 128259 speed. The reference type goes out as a whole byte and is read
// back from its low four bits.
void SetN2kPGN128259(tN2kMsg& msg, uint8_t SID, double WaterReferenced, double GroundReferenced = N2kDoubleNA,
                     tN2kSpeedWaterReferenceType SWRT = N2kSWRT_Paddle_wheel);
bool ParseN2kPGN128259(const tN2kMsg& msg, uint8_t& SID, double& WaterReferenced, double& GroundReferenced,
                       tN2kSpeedWaterReferenceType& SWRT);

// 128267 water depth.
void SetN2kPGN128267(tN2kMsg& msg, uint8_t SID, double DepthBelowTransducer, double Offset,
                     double Range = N2kDoubleNA);
bool ParseN2kPGN128267(const tN2kMsg& msg, uint8_t& SID, double& DepthBelowTransducer, double& Offset,
                       double& Range);

// 128275 distance log; log and trip log in whole metres.
void SetN2kPGN128275(tN2kMsg& msg, uint16_t DaysSince1970, double SecondsSinceMidnight, uint32_t Log,
                     uint32_t TripLog);
bool ParseN2kPGN128275(const tN2kMsg& msg, uint16_t& DaysSince1970, double& SecondsSinceMidnight, uint32_t& Log,
                       uint32_t& TripLog);

// 129283 cross track error.
void ZEL_SetN2kPGN129283(tN2kMsg& msg, uint8_t SID, tN2kXTEMode XTEMode, bool NavigationTerminated, double XTE);
bool ZEL_ParseN2kPGN129283(const tN2kMsg& msg, uint8_t& SID, tN2kXTEMode& XTEMode, bool& NavigationTerminated,
                           double& XTE);
bool ParseN2kPGN129283(const tN2kMsg& msg, uint8_t& SID, tN2kXTEMode& XTEMode, bool& NavigationTerminated,
                       double& XTE);

// 129284 navigation data. ETADate is days since 1970, -1 when unknown.
void ZEL_SetN2kPGN129284(tN2kMsg& msg, uint8_t SID, double DistanceToWaypoint,
                         tN2kHeadingReference BearingReference, bool PerpendicularCrossed,
                         bool ArrivalCircleEntered, tN2kDistanceCalculationType CalculationType, double ETATime,
                         int16_t ETADate, double BearingOriginToDestinationWaypoint,
                         double BearingPositionToDestinationWaypoint, double OriginWaypointNumber,
                         double DestinationWaypointNumber, double DestinationLatitude, double DestinationLongitude,
                         double WaypointClosingVelocity);
bool ZEL_ParseN2kPGN129284(const tN2kMsg& msg, uint8_t& SID, double& DistanceToWaypoint,
                           tN2kHeadingReference& BearingReference, bool& PerpendicularCrossed,
                           bool& ArrivalCircleEntered, tN2kDistanceCalculationType& CalculationType,
                           double& ETATime, int16_t& ETADate, double& BearingOriginToDestinationWaypoint,
                           double& BearingPositionToDestinationWaypoint, double& OriginWaypointNumber,
                           double& DestinationWaypointNumber, double& DestinationLatitude,
                           double& DestinationLongitude, double& WaypointClosingVelocity);

// 129285 route/waypoint information: the header first, then one Append per
// waypoint (each counts itself in the header's item count). Names are cut to
// N2kMaxRouteNameLen characters.
constexpr int N2kMaxRouteNameLen = 32;
struct tN2kRouteWaypoint {
  uint16_t ID = 0xFFFF;
  char Name[N2kMaxRouteNameLen + 1] = {};
  double Latitude = N2kDoubleNA;
  double Longitude = N2kDoubleNA;
};
void ZEL_SetN2kPGN129285(tN2kMsg& msg, uint16_t StartRPS, uint16_t Database, uint16_t Route,
                         tN2kNavigationDirection NavDirection, tN2kGenericStatusPair SupplementaryData,
                         const char* RouteName);
// False, the message unchanged, when it is not a 129285 header or the whole
// waypoint does not fit.
bool ZEL_AppendN2kPGN129285(tN2kMsg& msg, uint16_t ID, const char* Name, double Latitude, double Longitude);
// Fills at most MaxWaypoints entries; Items is the number filled, which is
// also never more than the payload holds. RouteNameSize as for GetVarStr.
bool ZEL_ParseN2kPGN129285(const tN2kMsg& msg, uint16_t& StartRPS, uint16_t& Items, uint16_t& Database,
                           uint16_t& Route, tN2kNavigationDirection& NavDirection,
                           tN2kGenericStatusPair& SupplementaryData, size_t& RouteNameSize, char* RouteName,
                           tN2kRouteWaypoint* Waypoints, size_t MaxWaypoints);

// 129291 set and drift. The set is read back as a 0..2*pi bearing.
void ZEL_SetN2kPGN129291(tN2kMsg& msg, uint8_t SID, tN2kHeadingReference SetReference, double Set, double Drift);
bool ZEL_ParseN2kPGN129291(const tN2kMsg& msg, uint8_t& SID, tN2kHeadingReference& SetReference, double& Set,
                           double& Drift);

// 130578 vessel speed components.
void ZEL_SetN2kPGN130578(tN2kMsg& msg, double LongitudinalWaterSpeed, double TransverseWaterSpeed,
                         double LongitudinalGroundSpeed, double TransverseGroundSpeed, double SternWaterSpeed,
                         double SternGroundSpeed);
bool ZEL_ParseN2kPGN130578(const tN2kMsg& msg, double& LongitudinalWaterSpeed, double& TransverseWaterSpeed,
                           double& LongitudinalGroundSpeed, double& TransverseGroundSpeed, double& SternWaterSpeed,
                           double& SternGroundSpeed);
