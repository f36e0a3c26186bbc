/*
 * Declares the codecs for the heading, rudder and autopilot messages. Each Set fills a tN2kMsg for
 * one PGN. The matching Parse reads the same fields back into its reference parameters and returns
 * false only when the message carries a different PGN. Each pair must stay in step, field for
 * field and in the same order. For 127258 both naming schemes are declared and share one
 * implementation.
 */
#pragma once
// Heading, rudder and autopilot PGNs: 127237, 127245, 127250, 127251, 127258.
// Angles in radians, rate of turn in rad/s (negative: turning to port).

#include <cstdint>

#include "n2k/n2k_msg.h"
#include "n2k/n2k_types.h"

// 127237 heading/track control. Course, track and vessel heading are read
// back as 0..2*pi bearings (their 16 bits are unsigned in practice).
void ZEL_SetN2kPGN127237(tN2kMsg& msg, tN2kOnOff RudderLimitExceeded, tN2kOnOff OffHeadingLimitExceeded,
                         tN2kOnOff OffTrackLimitExceeded, tN2kOnOff Override, tN2kSteeringMode SteeringMode,
                         tN2kTurnMode TurnMode, tN2kHeadingReference HeadingReference,
                         tN2kRudderDirectionOrder CommandedRudderDirection, double CommandedRudderAngle,
                         double HeadingToSteerCourse, double Track, double RudderLimit, double OffHeadingLimit,
                         double RadiusOfTurnOrder, double RateOfTurnOrder, double OffTrackLimit,
                         double VesselHeading);
// Fills every reference parameter from a 127237 message; when it returns false, none of them has
// been written.
bool ZEL_ParseN2kPGN127237(const tN2kMsg& msg, tN2kOnOff& RudderLimitExceeded, tN2kOnOff& OffHeadingLimitExceeded,
                           tN2kOnOff& OffTrackLimitExceeded, tN2kOnOff& Override, tN2kSteeringMode& SteeringMode,
                           tN2kTurnMode& TurnMode, tN2kHeadingReference& HeadingReference,
                           tN2kRudderDirectionOrder& CommandedRudderDirection, double& CommandedRudderAngle,
                           double& HeadingToSteerCourse, double& Track, double& RudderLimit, double& OffHeadingLimit,
                           double& RadiusOfTurnOrder, double& RateOfTurnOrder, double& OffTrackLimit,
                           double& VesselHeading);

// 127245 rudder.
void SetN2kPGN127245(tN2kMsg& msg, uint8_t Instance, tN2kRudderDirectionOrder RudderDirectionOrder,
                     double AngleOrder, double RudderPosition);
// Reads back four fields; the two filler bytes the encoder appends have no parameter.
bool ParseN2kPGN127245(const tN2kMsg& msg, uint8_t& Instance, tN2kRudderDirectionOrder& RudderDirectionOrder,
                       double& AngleOrder, double& RudderPosition);

// 127250 vessel heading.
void SetN2kPGN127250(tN2kMsg& msg, uint8_t SID, double Heading, double Deviation, double Variation,
                     tN2kHeadingReference Ref);
// Heading comes back unsigned, and deviation and variation signed, all in radians.
bool ParseN2kPGN127250(const tN2kMsg& msg, uint8_t& SID, double& Heading, double& Deviation, double& Variation,
                       tN2kHeadingReference& Ref);

// 127251 rate of turn.
void SetN2kPGN127251(tN2kMsg& msg, uint8_t SID, double RateOfTurn);
// Rate of turn is carried at 3.125e-9 rad/s per count, finer than the 127237 rate order.
bool ParseN2kPGN127251(const tN2kMsg& msg, uint8_t& SID, double& RateOfTurn);

// 127258 magnetic variation; the standard names are the same codec.
void ZEL_SetN2kPGN127258(tN2kMsg& msg, uint8_t SID, tN2kMagneticVariation Source, uint16_t DaysSince1970,
                         double Variation);
bool ZEL_ParseN2kPGN127258(const tN2kMsg& msg, uint8_t& SID, tN2kMagneticVariation& Source,
                           uint16_t& DaysSince1970, double& Variation);
// Forwards to ZEL_SetN2kPGN127258 with the same arguments.
void SetN2kPGN127258(tN2kMsg& msg, uint8_t SID, tN2kMagneticVariation Source, uint16_t DaysSince1970,
                     double Variation);
// Forwards to ZEL_ParseN2kPGN127258, so it rejects other PGNs the same way.
bool ParseN2kPGN127258(const tN2kMsg& msg, uint8_t& SID, tN2kMagneticVariation& Source, uint16_t& DaysSince1970,
                       double& Variation);
