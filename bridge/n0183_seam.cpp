/*
 * Passes each message to N0183_Output_Tap when one is set, otherwise nothing.
 */
#include "bridge/n0183_seam.h"

std::function<void(const tN2kMsg&)> N0183_Output_Tap;

void Handle_PGN_for_NMEA0183_Gateway(const tN2kMsg& msg) {
  if (N0183_Output_Tap) N0183_Output_Tap(msg);
}
