/*
 * Holds the system date and time last parsed from PGN 126992 for the command port; each message
 * overwrites date, time and source, and Known gates the two text getters.
 */
#include "hw/clock_responder.h"

#include <cstdio>

#include "core/utils.h"
#include "n2k/pgn_system.h"

tClock_Responder_126992 Clock_Responder;

namespace {
constexpr double Seconds_Per_Day = 86400;
}  // namespace

void tClock_Responder_126992::Handle_incoming_N2kMsg(const tN2kMsg& msg) {
  uint8_t sid;
  ParseN2kPGN126992(msg, sid, date, time, source);
}

bool tClock_Responder_126992::Known() const {
  // A leap second may take the time of day to 86400.
  return date != Unknown_Date && time >= 0 && time <= Seconds_Per_Day;
}

std::string tClock_Responder_126992::GetDate() const { return DateFromDaysSince1JAN1970(date); }

std::string tClock_Responder_126992::GetTime() const {
  char text[32];
  // Eight wide with two decimals, so 3600.5 seconds gives " 3600.50".
  std::snprintf(text, sizeof text, "%8.2f", time);
  return text;
}
