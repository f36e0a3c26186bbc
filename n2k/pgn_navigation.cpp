/*
 * Builds and reads the payloads of speed, depth, distance log, cross-track, navigation, route and
 * set-and-drift messages. Each Set function starts the message for its PGN and appends fields in
 * wire order, turning doubles into scaled integers. Its Parse partner checks the PGN, walks the
 * payload with a cursor and an advancing index i, and undoes the same scales, so field order and
 * scale must stay matched on both sides. Sub-byte fields share one byte through the tN2kBits
 * layouts in the anonymous namespace. Route messages are built in two steps: the 129285 header,
 * then one append per waypoint, and each append also raises the header's item count.
 */
#include "n2k/pgn_navigation.h"

#include <cstring>

#include "n2k/n2k_bits.h"
#include "n2k/pgn_fields.h"
#include "n2k/pgn_table.h"

namespace {
// Each layout is {first bit, width} inside one byte, as the 129283 and 129285 wire comments show
// for bits 6 and 3; layouts that cover the same bits belong to different bytes.
constexpr tN2kBits kWaterReference{0, 4};
constexpr tN2kBits kXTEMode{0, 4};
constexpr tN2kBits kNavigationTerminated{6, 1};
constexpr tN2kBits kBearingReference{0, 1};
constexpr tN2kBits kPerpendicularCrossed{2, 1};
constexpr tN2kBits kArrivalCircleEntered{4, 1};
constexpr tN2kBits kCalculationType{6, 1};
constexpr tN2kBits kSetReference{0, 2};
constexpr tN2kBits kNavigationDirection{0, 3};
constexpr tN2kBits kSupplementaryData{3, 2};
// Byte offset of the 129285 item count: it follows the 2-byte start RPS number, so it occupies
// bytes 2 and 3.
constexpr int k129285ItemsAt = 2;
}  // namespace

// 128259: SID, water x 0.01, ground x 0.01, reference type, FF FF.
void SetN2kPGN128259(tN2kMsg& msg, uint8_t SID, double WaterReferenced, double GroundReferenced,
                     tN2kSpeedWaterReferenceType SWRT) {
  N2kBeginPGN<128259>(msg);
  msg.AddByte(SID);
  // Speeds go out as unsigned counts of 0.01 m/s, so 5.23 m/s becomes 523.
  msg.Add2ByteUDouble(WaterReferenced, 0.01);
  msg.Add2ByteUDouble(GroundReferenced, 0.01);
  // The whole enum value is written as a byte, but Parse keeps only its low four bits, so values
  // above 15 do not come back unchanged.
  msg.AddByte(SWRT);
  msg.AddByte(0xFF);
  msg.AddByte(0xFF);
}

bool ParseN2kPGN128259(const tN2kMsg& msg, uint8_t& SID, double& WaterReferenced, double& GroundReferenced,
                       tN2kSpeedWaterReferenceType& SWRT) {
  // A wrong PGN returns false and leaves every output untouched; for the right PGN this function
  // always returns true, so a short payload is not signalled by the return value.
  if (msg.PGN != 128259) return false;
  const tN2kFieldCursor rd(msg);
  int i = 0;
  SID = rd.GetByte(i);
  WaterReferenced = rd.Get2ByteUDouble(0.01, i);
  GroundReferenced = rd.Get2ByteUDouble(0.01, i);
  SWRT = kWaterReference.Get<tN2kSpeedWaterReferenceType>(rd.GetByte(i));
  return true;
}

// 128267: SID, depth x 0.01, offset x 0.001, range x 10.
void SetN2kPGN128267(tN2kMsg& msg, uint8_t SID, double DepthBelowTransducer, double Offset, double Range) {
  N2kBeginPGN<128267>(msg);
  msg.AddByte(SID);
  // Depth is an unsigned 4-byte count of 0.01 m. The offset is signed at 0.001 m, so negative
  // offsets are kept (-0.5 becomes -500). The range goes out in steps of 10, so 80 is sent as 8.
  msg.Add4ByteUDouble(DepthBelowTransducer, 0.01);
  msg.Add2ByteDouble(Offset, 0.001);
  msg.Add1ByteUDouble(Range, 10);
}

bool ParseN2kPGN128267(const tN2kMsg& msg, uint8_t& SID, double& DepthBelowTransducer, double& Offset,
                       double& Range) {
  if (msg.PGN != 128267) return false;
  const tN2kFieldCursor rd(msg);
  int i = 0;
  SID = rd.GetByte(i);
  DepthBelowTransducer = rd.Get4ByteUDouble(0.01, i);
  Offset = rd.Get2ByteDouble(0.001, i);
  Range = rd.Get1ByteUDouble(10, i);
  return true;
}

void SetN2kPGN128275(tN2kMsg& msg, uint16_t DaysSince1970, double SecondsSinceMidnight, uint32_t Log,
                     uint32_t TripLog) {
  N2kBeginPGN<128275>(msg);
  msg.Add2ByteUInt(DaysSince1970);
  // Seconds since midnight are sent in 1e-4 s steps, so 3600.5 s becomes 36005000; Log and TripLog
  // are copied as raw integers.
  msg.Add4ByteUDouble(SecondsSinceMidnight, 1e-4);
  msg.Add4ByteUInt(Log);
  msg.Add4ByteUInt(TripLog);
}

bool ParseN2kPGN128275(const tN2kMsg& msg, uint16_t& DaysSince1970, double& SecondsSinceMidnight, uint32_t& Log,
                       uint32_t& TripLog) {
  if (msg.PGN != 128275) return false;
  const tN2kFieldCursor rd(msg);
  int i = 0;
  DaysSince1970 = rd.Get2ByteUInt(i);
  SecondsSinceMidnight = rd.Get4ByteUDouble(1e-4, i);
  Log = rd.Get4ByteUInt(i);
  TripLog = rd.Get4ByteUInt(i);
  return true;
}

// 129283: SID, mode | terminated << 6 (spare bits 1), XTE x 0.01, FF FF.
void ZEL_SetN2kPGN129283(tN2kMsg& msg, uint8_t SID, tN2kXTEMode XTEMode, bool NavigationTerminated, double XTE) {
  N2kBeginPGN<129283>(msg);
  msg.AddByte(SID);
  // The XTE mode fills bits 0-3 and the terminated flag fills bit 6 of one byte; Parse splits that
  // same byte back apart using the same layouts.
  msg.AddByte(N2kPackByte({{kXTEMode, XTEMode}, {kNavigationTerminated, NavigationTerminated}}));
  // XTE is signed at 0.01 m per count, so its sign survives: -12.34 goes out as -1234.
  msg.Add4ByteDouble(XTE, 0.01);
  msg.AddByte(0xFF);
  msg.AddByte(0xFF);
}

bool ZEL_ParseN2kPGN129283(const tN2kMsg& msg, uint8_t& SID, tN2kXTEMode& XTEMode, bool& NavigationTerminated,
                           double& XTE) {
  if (msg.PGN != 129283) return false;
  const tN2kFieldCursor rd(msg);
  int i = 0;
  SID = rd.GetByte(i);
  const uint8_t mode = rd.GetByte(i);
  XTEMode = kXTEMode.Get<tN2kXTEMode>(mode);
  NavigationTerminated = kNavigationTerminated.Get(mode) != 0;
  XTE = rd.Get4ByteDouble(0.01, i);
  return true;
}

bool ParseN2kPGN129283(const tN2kMsg& msg, uint8_t& SID, tN2kXTEMode& XTEMode, bool& NavigationTerminated,
                       double& XTE) {
  // Decodes exactly as the prefixed version and returns its result.
  return ZEL_ParseN2kPGN129283(msg, SID, XTEMode, NavigationTerminated, XTE);
}

void ZEL_SetN2kPGN129284(tN2kMsg& msg, uint8_t SID, double DistanceToWaypoint,
                         tN2kHeadingReference BearingReference, bool PerpendicularCrossed,
                         bool ArrivalCircleEntered, tN2kDistanceCalculationType CalculationType, double ETATime,
                         int16_t ETADate, double BearingOriginToDestinationWaypoint,
                         double BearingPositionToDestinationWaypoint, double OriginWaypointNumber,
                         double DestinationWaypointNumber, double DestinationLatitude, double DestinationLongitude,
                         double WaypointClosingVelocity) {
  N2kBeginPGN<129284>(msg);
  msg.AddByte(SID);
  msg.Add4ByteUDouble(DistanceToWaypoint, 0.01);
  // Four sub-fields share one byte: the reference in bit 0, perpendicular crossed in bit 2,
  // arrival circle in bit 4 and calculation type in bit 6.
  msg.AddByte(N2kPackByte({{kBearingReference, BearingReference},
                           {kPerpendicularCrossed, PerpendicularCrossed},
                           {kArrivalCircleEntered, ArrivalCircleEntered},
                           {kCalculationType, CalculationType}}));
  // ETA time is sent in 1e-4 s steps and the date as a signed day count. The following bearings
  // are unsigned 1e-4 rad steps, so 2*pi is about 62832 and fits in 16 bits.
  msg.Add4ByteUDouble(ETATime, 1e-4);
  msg.Add2ByteInt(ETADate);
  msg.Add2ByteUDouble(BearingOriginToDestinationWaypoint, 1e-4);
  msg.Add2ByteUDouble(BearingPositionToDestinationWaypoint, 1e-4);
  // Waypoint numbers are held as doubles but sent as unsigned 4-byte integers with scale 1.
  msg.Add4ByteUDouble(OriginWaypointNumber, 1);
  msg.Add4ByteUDouble(DestinationWaypointNumber, 1);
  // Positions are sent in 1e-7 steps: 60.1234567 becomes 601234567, and plus or minus 180 (1.8e9
  // counts) still fits in a signed 32-bit field.
  msg.Add4ByteDouble(DestinationLatitude, 1e-7);
  msg.Add4ByteDouble(DestinationLongitude, 1e-7);
  // Closing velocity is signed at 0.01 m/s, so an opening waypoint gives a negative count.
  msg.Add2ByteDouble(WaypointClosingVelocity, 0.01);
}

bool ZEL_ParseN2kPGN129284(const tN2kMsg& msg, uint8_t& SID, double& DistanceToWaypoint,
                           tN2kHeadingReference& BearingReference, bool& PerpendicularCrossed,
                           bool& ArrivalCircleEntered, tN2kDistanceCalculationType& CalculationType,
                           double& ETATime, int16_t& ETADate, double& BearingOriginToDestinationWaypoint,
                           double& BearingPositionToDestinationWaypoint, double& OriginWaypointNumber,
                           double& DestinationWaypointNumber, double& DestinationLatitude,
                           double& DestinationLongitude, double& WaypointClosingVelocity) {
  if (msg.PGN != 129284) return false;
  const tN2kFieldCursor rd(msg);
  int i = 0;
  SID = rd.GetByte(i);
  DistanceToWaypoint = rd.Get4ByteUDouble(0.01, i);
  const uint8_t flags = rd.GetByte(i);
  BearingReference = kBearingReference.Get<tN2kHeadingReference>(flags);
  PerpendicularCrossed = kPerpendicularCrossed.Get(flags) != 0;
  ArrivalCircleEntered = kArrivalCircleEntered.Get(flags) != 0;
  CalculationType = kCalculationType.Get<tN2kDistanceCalculationType>(flags);
  ETATime = rd.Get4ByteUDouble(1e-4, i);
  // The date is read unsigned and then cast, so 0xFFFF comes back as -1.
  ETADate = static_cast<int16_t>(rd.Get2ByteUInt(i));
  BearingOriginToDestinationWaypoint = rd.Get2ByteUDouble(1e-4, i);
  BearingPositionToDestinationWaypoint = rd.Get2ByteUDouble(1e-4, i);
  OriginWaypointNumber = rd.Get4ByteUDouble(1, i);
  DestinationWaypointNumber = rd.Get4ByteUDouble(1, i);
  DestinationLatitude = rd.Get4ByteDouble(1e-7, i);
  DestinationLongitude = rd.Get4ByteDouble(1e-7, i);
  WaypointClosingVelocity = rd.Get2ByteDouble(0.01, i);
  return true;
}

// 129285: start RPS#, items, database, route, direction | supplementary << 3,
// route name, FF; per waypoint: ID, name, latitude x 1e-7, longitude x 1e-7.
void ZEL_SetN2kPGN129285(tN2kMsg& msg, uint16_t StartRPS, uint16_t Database, uint16_t Route,
                         tN2kNavigationDirection NavDirection, tN2kGenericStatusPair SupplementaryData,
                         const char* RouteName) {
  N2kBeginPGN<129285>(msg);
  msg.Add2ByteUInt(StartRPS);
  // The item count starts at 0; each ZEL_AppendN2kPGN129285 call raises it by one in place at
  // offset k129285ItemsAt.
  msg.Add2ByteUInt(0);
  msg.Add2ByteUInt(Database);
  msg.Add2ByteUInt(Route);
  msg.AddByte(N2kPackByte({{kNavigationDirection, NavDirection}, {kSupplementaryData, SupplementaryData}}));
  msg.AddVarStr(RouteName, N2kMaxRouteNameLen);
  // Reserved byte after the route name; Parse steps over it with ++i.
  msg.AddByte(0xFF);
}

bool ZEL_AppendN2kPGN129285(tN2kMsg& msg, uint16_t ID, const char* Name, double Latitude, double Longitude) {
  // The payload must at least hold the start RPS number and the item count, so that the count at
  // offset 2 can be read and rewritten.
  if (msg.PGN != 129285 || msg.DataLen < k129285ItemsAt + 2) return false;
  // A null name counts as empty, and strnlen caps the count at the same limit AddVarStr is given.
  const int name_len = Name == nullptr ? 0 : static_cast<int>(strnlen(Name, N2kMaxRouteNameLen));
  // The check runs before any byte is written, so a waypoint that does not fit leaves the message
  // unchanged. It counts 2 bytes for the ID, 2 for the string's header, the name itself and 8 for
  // the position; for example, DataLen 40 with name WP1 needs 40+2+2+3+8 = 55.
  if (msg.DataLen + 2 + 2 + name_len + 8 > tN2kMsg::MaxDataLen) return false;
  msg.Add2ByteUInt(ID);
  msg.AddVarStr(Name, N2kMaxRouteNameLen);
  msg.Add4ByteDouble(Latitude, 1e-7);
  msg.Add4ByteDouble(Longitude, 1e-7);
  // Get2ByteUInt advances its index, so at is reset before the incremented count is written back
  // to the same two bytes of msg.Data.
  int at = k129285ItemsAt;
  const uint16_t items = msg.Get2ByteUInt(at);
  at = k129285ItemsAt;
  Set2ByteUInt(static_cast<uint16_t>(items + 1), msg.Data, at);
  return true;
}

bool ZEL_ParseN2kPGN129285(const tN2kMsg& msg, uint16_t& StartRPS, uint16_t& Items, uint16_t& Database,
                           uint16_t& Route, tN2kNavigationDirection& NavDirection,
                           tN2kGenericStatusPair& SupplementaryData, size_t& RouteNameSize, char* RouteName,
                           tN2kRouteWaypoint* Waypoints, size_t MaxWaypoints) {
  if (msg.PGN != 129285) return false;
  const tN2kFieldCursor rd(msg);
  int i = 0;
  StartRPS = rd.Get2ByteUInt(i);
  // The count announced by the header only bounds the loop; Items reports how many waypoints were
  // actually decoded.
  const uint16_t announced = rd.Get2ByteUInt(i);
  Database = rd.Get2ByteUInt(i);
  Route = rd.Get2ByteUInt(i);
  const uint8_t flags = rd.GetByte(i);
  NavDirection = kNavigationDirection.Get<tN2kNavigationDirection>(flags);
  SupplementaryData = kSupplementaryData.Get<tN2kGenericStatusPair>(flags);
  // A false result here ends parsing after the header, with no waypoints read.
  const bool named = rd.GetVarStr(RouteNameSize, RouteName, i);
  ++i;  // reserved
  Items = 0;
  // The header outputs are already set on these early returns; only the waypoint list stays empty,
  // including when the count is N2kUInt16NA.
  if (!named || Waypoints == nullptr || announced == N2kUInt16NA) return true;
  // Only whole waypoints count: a cut one would pass for a real position.
  while (Items < announced && Items < MaxWaypoints && i < rd.DataLen()) {
    tN2kRouteWaypoint w;
    w.ID = rd.Get2ByteUInt(i);
    // The size is reset for every waypoint so that each name may use the whole N2kMaxRouteNameLen
    // + 1 buffer.
    size_t name_size = sizeof w.Name;
    if (!rd.GetVarStr(name_size, w.Name, i)) break;
    w.Latitude = rd.Get4ByteDouble(1e-7, i);
    w.Longitude = rd.Get4ByteDouble(1e-7, i);
    // An index past DataLen means the position ran beyond the payload, so the waypoint is dropped
    // instead of stored.
    if (i > rd.DataLen()) break;
    Waypoints[Items++] = w;
  }
  return true;
}

// 129291: SID, reference | FC, set x 1e-4, drift x 0.01, FF FF.
void ZEL_SetN2kPGN129291(tN2kMsg& msg, uint8_t SID, tN2kHeadingReference SetReference, double Set, double Drift) {
  N2kBeginPGN<129291>(msg);
  msg.AddByte(SID);
  // Only the 2-bit reference is set here; the rest of the byte is whatever N2kPackByte fills in.
  msg.AddByte(N2kPackByte({{kSetReference, SetReference}}));
  // Set is sent in signed 1e-4 rad steps and drift in signed 0.01 m/s steps; the last two bytes
  // are 0xFFFF.
  msg.Add2ByteDouble(Set, 1e-4);
  msg.Add2ByteDouble(Drift, 0.01);
  msg.Add2ByteUInt(0xFFFF);
}

bool ZEL_ParseN2kPGN129291(const tN2kMsg& msg, uint8_t& SID, tN2kHeadingReference& SetReference, double& Set,
                           double& Drift) {
  if (msg.PGN != 129291) return false;
  const tN2kFieldCursor rd(msg);
  int i = 0;
  SID = rd.GetByte(i);
  SetReference = kSetReference.Get<tN2kHeadingReference>(rd.GetByte(i));
  // Set is read through N2kGetBearing16 on msg rather than through the cursor, but it shares the
  // same index i, so drift follows directly.
  Set = N2kGetBearing16(msg, 1e-4, i);
  Drift = rd.Get2ByteDouble(0.01, i);
  return true;
}

void ZEL_SetN2kPGN130578(tN2kMsg& msg, double LongitudinalWaterSpeed, double TransverseWaterSpeed,
                         double LongitudinalGroundSpeed, double TransverseGroundSpeed, double SternWaterSpeed,
                         double SternGroundSpeed) {
  N2kBeginPGN<130578>(msg);
  // Six signed 2-byte values at 0.001 m/s each reach about plus or minus 32.767 m/s; 1.5 m/s
  // becomes 1500. Parse must read them in this same order.
  for (double v : {LongitudinalWaterSpeed, TransverseWaterSpeed, LongitudinalGroundSpeed, TransverseGroundSpeed,
                   SternWaterSpeed, SternGroundSpeed}) {
    msg.Add2ByteDouble(v, 0.001);
  }
}

bool ZEL_ParseN2kPGN130578(const tN2kMsg& msg, double& LongitudinalWaterSpeed, double& TransverseWaterSpeed,
                           double& LongitudinalGroundSpeed, double& TransverseGroundSpeed, double& SternWaterSpeed,
                           double& SternGroundSpeed) {
  if (msg.PGN != 130578) return false;
  const tN2kFieldCursor rd(msg);
  int i = 0;
  // Pointers let one loop fill the outputs in wire order.
  for (double* v : {&LongitudinalWaterSpeed, &TransverseWaterSpeed, &LongitudinalGroundSpeed,
                    &TransverseGroundSpeed, &SternWaterSpeed, &SternGroundSpeed}) {
    *v = rd.Get2ByteDouble(0.001, i);
  }
  return true;
}
