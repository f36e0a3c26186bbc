#pragma once
// NMEA 0183 to NMEA 2000: each configured sentence type has a handler that
// copies its fields into the inbound boat data BDi, and the PGNs paired with
// that type are then built from BDi and sent on the secondary side (from
// there they are bridged to the primary bus and streamed to clients).
//
// Dispatch is one table looked up by formatter; handling a sentence never
// allocates. BDi is never reset: an item keeps its last value until a later
// sentence overwrites it.
//
// One thread: the service loop.

#include <cstdint>

#include "n0183/boat_data.h"
#include "n0183/n0183_msg.h"
#include "n0183/n0183_sources.h"

extern tN0183BoatData BDi;
// Sequence identifier of every PGN this direction sends with one: 0..251, then 0 again.
extern uint8_t SID;

// Builds the active handlers and senders from the configuration's inbound
// pairs; entries without a handler or sender are told and ignored.
void Initialize_N0183_In_Handlers();

// A sentence from the serial port or a network client (the source counts
// only for preferred sources).
void Handle_NMEA0183Msg(tZEL_N0183msg& msg, tN0183source source = N0183_from_client);

// The first of Heading, CourseOverGround, BearingToDestination and BearingToWaypoint with both
// a true and a magnetic value gives MagneticVariation = true - magnetic.
bool Try_to_make_Magnetic_Variation(tN0183BoatData& bd);

// True value with reference 0, else magnetic with reference 1, else
// reference 7, value NA and false.
bool GetBearingAndReference(const tN0183_bearing& bearing, uint8_t& reference, double& value);
