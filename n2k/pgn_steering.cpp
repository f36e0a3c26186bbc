/*
 * Builds and reads the heading, rudder and autopilot messages listed in the header. Each Set
 * starts the message with N2kBeginPGN and appends fields in wire order. Each Parse rejects any
 * other PGN, then walks a single index i through the payload in that same order, so a field added
 * on one side must be added at the same place on the other. Enumerations are packed into shared
 * bytes through the tN2kBits constants below, and the standard 127258 names only forward to the
 * ZEL versions.
 */
#include "n2k/pgn_steering.h"

#include "n2k/n2k_bits.h"
#include "n2k/pgn_fields.h"
#include "n2k/pgn_table.h"

namespace {
// kRudderLimitExceeded through kOverride are packed together into the first byte of 127237, and
// kSteeringMode through kHeadingReference into the second. The remaining three each fill a byte
// alone, and the unused bits take the fill shown in the layout comments (F8, FC, F0).
constexpr tN2kBits kRudderLimitExceeded{0, 2};
constexpr tN2kBits kOffHeadingLimitExceeded{2, 2};
constexpr tN2kBits kOffTrackLimitExceeded{4, 2};
constexpr tN2kBits kOverride{6, 2};
constexpr tN2kBits kSteeringMode{0, 3};
constexpr tN2kBits kTurnMode{3, 3};
constexpr tN2kBits kHeadingReference{6, 2};
constexpr tN2kBits kRudderDirection{0, 3};
constexpr tN2kBits kReference{0, 2};
constexpr tN2kBits kVariationSource{0, 4};
}  // namespace

void ZEL_SetN2kPGN127237(tN2kMsg& msg, tN2kOnOff RudderLimitExceeded, tN2kOnOff OffHeadingLimitExceeded,
                         tN2kOnOff OffTrackLimitExceeded, tN2kOnOff Override, tN2kSteeringMode SteeringMode,
                         tN2kTurnMode TurnMode, tN2kHeadingReference HeadingReference,
                         tN2kRudderDirectionOrder CommandedRudderDirection, double CommandedRudderAngle,
                         double HeadingToSteerCourse, double Track, double RudderLimit, double OffHeadingLimit,
                         double RadiusOfTurnOrder, double RateOfTurnOrder, double OffTrackLimit,
                         double VesselHeading) {
  N2kBeginPGN<127237>(msg);
  msg.AddByte(N2kPackByte({{kRudderLimitExceeded, RudderLimitExceeded},
                           {kOffHeadingLimitExceeded, OffHeadingLimitExceeded},
                           {kOffTrackLimitExceeded, OffTrackLimitExceeded},
                           {kOverride, Override}}));
  msg.AddByte(N2kPackByte({{kSteeringMode, SteeringMode}, {kTurnMode, TurnMode}, {kHeadingReference, HeadingReference}}));
  msg.AddByte(N2kPackByte({{kRudderDirection, CommandedRudderDirection}}));
  // Angles use 1e-4 rad per count: a 0.5 rad rudder order is sent as 5000.
  msg.Add2ByteDouble(CommandedRudderAngle, 1e-4);
  msg.Add2ByteDouble(HeadingToSteerCourse, 1e-4);
  msg.Add2ByteDouble(Track, 1e-4);
  msg.Add2ByteDouble(RudderLimit, 1e-4);
  msg.Add2ByteDouble(OffHeadingLimit, 1e-4);
  msg.Add2ByteDouble(RadiusOfTurnOrder, 1);
  // The rate-of-turn order uses 3.125e-5 rad/s per count, so 0.01 rad/s becomes 320 counts; 127251
  // carries rate of turn in four bytes at 3.125e-9.
  msg.Add2ByteDouble(RateOfTurnOrder, 3.125e-5);
  msg.Add2ByteDouble(OffTrackLimit, 1);
  msg.Add2ByteDouble(VesselHeading, 1e-4);
}

bool ZEL_ParseN2kPGN127237(const tN2kMsg& msg, tN2kOnOff& RudderLimitExceeded, tN2kOnOff& OffHeadingLimitExceeded,
                           tN2kOnOff& OffTrackLimitExceeded, tN2kOnOff& Override, tN2kSteeringMode& SteeringMode,
                           tN2kTurnMode& TurnMode, tN2kHeadingReference& HeadingReference,
                           tN2kRudderDirectionOrder& CommandedRudderDirection, double& CommandedRudderAngle,
                           double& HeadingToSteerCourse, double& Track, double& RudderLimit, double& OffHeadingLimit,
                           double& RadiusOfTurnOrder, double& RateOfTurnOrder, double& OffTrackLimit,
                           double& VesselHeading) {
  if (msg.PGN != 127237) return false;
  const tN2kFieldCursor rd(msg);
  int i = 0;
  // The four flags are unpacked from one byte, read once, in the same group the encoder packed
  // them.
  const uint8_t limits = rd.GetByte(i);
  RudderLimitExceeded = kRudderLimitExceeded.Get<tN2kOnOff>(limits);
  OffHeadingLimitExceeded = kOffHeadingLimitExceeded.Get<tN2kOnOff>(limits);
  OffTrackLimitExceeded = kOffTrackLimitExceeded.Get<tN2kOnOff>(limits);
  Override = kOverride.Get<tN2kOnOff>(limits);
  const uint8_t modes = rd.GetByte(i);
  SteeringMode = kSteeringMode.Get<tN2kSteeringMode>(modes);
  TurnMode = kTurnMode.Get<tN2kTurnMode>(modes);
  HeadingReference = kHeadingReference.Get<tN2kHeadingReference>(modes);
  CommandedRudderDirection = kRudderDirection.Get<tN2kRudderDirectionOrder>(rd.GetByte(i));
  CommandedRudderAngle = rd.Get2ByteDouble(1e-4, i);
  // Read through N2kGetBearing16 instead of the signed reader, while RudderLimit and
  // OffHeadingLimit below stay signed.
  HeadingToSteerCourse = N2kGetBearing16(msg, 1e-4, i);
  Track = N2kGetBearing16(msg, 1e-4, i);
  RudderLimit = rd.Get2ByteDouble(1e-4, i);
  OffHeadingLimit = rd.Get2ByteDouble(1e-4, i);
  RadiusOfTurnOrder = rd.Get2ByteDouble(1, i);
  RateOfTurnOrder = rd.Get2ByteDouble(3.125e-5, i);
  OffTrackLimit = rd.Get2ByteDouble(1, i);
  VesselHeading = N2kGetBearing16(msg, 1e-4, i);
  return true;
}

// 127245: instance, direction | F8, angle order, position, FF FF.
void SetN2kPGN127245(tN2kMsg& msg, uint8_t Instance, tN2kRudderDirectionOrder RudderDirectionOrder,
                     double AngleOrder, double RudderPosition) {
  N2kBeginPGN<127245>(msg);
  msg.AddByte(Instance);
  msg.AddByte(N2kPackByte({{kRudderDirection, RudderDirectionOrder}}));
  msg.Add2ByteDouble(AngleOrder, 1e-4);
  msg.Add2ByteDouble(RudderPosition, 1e-4);
  // Two trailing 0xFF bytes fill the message; ParseN2kPGN127245 does not read them.
  msg.AddByte(0xFF);
  msg.AddByte(0xFF);
}

bool ParseN2kPGN127245(const tN2kMsg& msg, uint8_t& Instance, tN2kRudderDirectionOrder& RudderDirectionOrder,
                       double& AngleOrder, double& RudderPosition) {
  // Only the PGN is checked, so a short payload is not rejected at this point.
  if (msg.PGN != 127245) return false;
  const tN2kFieldCursor rd(msg);
  int i = 0;
  Instance = rd.GetByte(i);
  RudderDirectionOrder = kRudderDirection.Get<tN2kRudderDirectionOrder>(rd.GetByte(i));
  AngleOrder = rd.Get2ByteDouble(1e-4, i);
  RudderPosition = rd.Get2ByteDouble(1e-4, i);
  return true;
}

// 127250: SID, heading, deviation, variation, reference | FC.
void SetN2kPGN127250(tN2kMsg& msg, uint8_t SID, double Heading, double Deviation, double Variation,
                     tN2kHeadingReference Ref) {
  N2kBeginPGN<127250>(msg);
  msg.AddByte(SID);
  // Heading is unsigned: 16 bits at 1e-4 rad per count reach 6.5535 rad, which covers a full 2*pi
  // (6.2832) turn. Deviation and variation are signed.
  msg.Add2ByteUDouble(Heading, 1e-4);
  msg.Add2ByteDouble(Deviation, 1e-4);
  msg.Add2ByteDouble(Variation, 1e-4);
  msg.AddByte(N2kPackByte({{kReference, Ref}}));
}

bool ParseN2kPGN127250(const tN2kMsg& msg, uint8_t& SID, double& Heading, double& Deviation, double& Variation,
                       tN2kHeadingReference& Ref) {
  if (msg.PGN != 127250) return false;
  const tN2kFieldCursor rd(msg);
  int i = 0;
  SID = rd.GetByte(i);
  Heading = rd.Get2ByteUDouble(1e-4, i);
  Deviation = rd.Get2ByteDouble(1e-4, i);
  Variation = rd.Get2ByteDouble(1e-4, i);
  Ref = kReference.Get<tN2kHeadingReference>(rd.GetByte(i));
  return true;
}

void SetN2kPGN127251(tN2kMsg& msg, uint8_t SID, double RateOfTurn) {
  N2kBeginPGN<127251>(msg);
  msg.AddByte(SID);
  // Four bytes at 3.125e-9 rad/s per count: 0.01 rad/s is 3,200,000 counts.
  msg.Add4ByteDouble(RateOfTurn, 3.125e-9);
}

bool ParseN2kPGN127251(const tN2kMsg& msg, uint8_t& SID, double& RateOfTurn) {
  if (msg.PGN != 127251) return false;
  const tN2kFieldCursor rd(msg);
  int i = 0;
  SID = rd.GetByte(i);
  RateOfTurn = rd.Get4ByteDouble(3.125e-9, i);
  return true;
}

// 127258: SID, source | F0, days since 1970, variation.
void ZEL_SetN2kPGN127258(tN2kMsg& msg, uint8_t SID, tN2kMagneticVariation Source, uint16_t DaysSince1970,
                         double Variation) {
  N2kBeginPGN<127258>(msg);
  msg.AddByte(SID);
  msg.AddByte(N2kPackByte({{kVariationSource, Source}}));
  // Days since 1970 is written as a raw count, with no scaling.
  msg.Add2ByteUInt(DaysSince1970);
  msg.Add2ByteDouble(Variation, 1e-4);
}

bool ZEL_ParseN2kPGN127258(const tN2kMsg& msg, uint8_t& SID, tN2kMagneticVariation& Source,
                           uint16_t& DaysSince1970, double& Variation) {
  if (msg.PGN != 127258) return false;
  const tN2kFieldCursor rd(msg);
  int i = 0;
  SID = rd.GetByte(i);
  // Only the bits of kVariationSource are kept; the F0 fill is dropped.
  Source = kVariationSource.Get<tN2kMagneticVariation>(rd.GetByte(i));
  DaysSince1970 = rd.Get2ByteUInt(i);
  Variation = rd.Get2ByteDouble(1e-4, i);
  return true;
}

// Same codec under the standard name, so both names produce identical messages.
void SetN2kPGN127258(tN2kMsg& msg, uint8_t SID, tN2kMagneticVariation Source, uint16_t DaysSince1970,
                     double Variation) {
  ZEL_SetN2kPGN127258(msg, SID, Source, DaysSince1970, Variation);
}

bool ParseN2kPGN127258(const tN2kMsg& msg, uint8_t& SID, tN2kMagneticVariation& Source, uint16_t& DaysSince1970,
                       double& Variation) {
  return ZEL_ParseN2kPGN127258(msg, SID, Source, DaysSince1970, Variation);
}
