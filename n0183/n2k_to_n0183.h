#pragma once
// NMEA 2000 to NMEA 0183: each configured PGN has a handler that decodes the
// message into the outbound boat data BDo, and the sentence types paired with
// that PGN are then built from BDo and handed to the bridge hub (serial port
// when talking, NMEA 0183 clients, UDP).
//
// A sentence fed by several PGNs (RMC from position, course and date) is built
// by one of them at a time - the stutter rule - and the outbound tracker drops
// the same text repeated within 950 ms. BDo is never reset: a sentence may
// combine the triggering message with older data from other PGNs.
//
// One thread: the service loop. Handling a message never allocates.

#include <functional>

#include "n0183/boat_data.h"
#include "n0183/n0183_msg.h"
#include "n2k/n2k_msg.h"

extern tN0183BoatData BDo;

// Builds the active handlers and builders from the configuration's outbound
// pairs; entries without a handler or builder are told and ignored.
void Initialize_N0183_Out_Handlers();

// Every NMEA 2000 message the secondary side sees or publishes.
void Handle_PGN_for_NMEA0183_Gateway(const tN2kMsg& msg);

// True: the sentence `code` is not built for this PGN now (another PGN
// triggers it).
bool CheckStutter(long pgn, const char* code);

// Completes the sentence and, unless the same text went out less than 950 ms
// ago, distributes it.
void Send_N0183_Sentence(tZEL_N0183msg& sentence);

// Sees every message that reaches the NMEA 0183 output, converted or not
// (tests and tools).
extern std::function<void(const tN2kMsg&)> N0183_Output_Tap;
