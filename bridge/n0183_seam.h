#pragma once
// Where the bridge hands NMEA 2000 messages to the NMEA 0183 output. The
// converters arrive with the NMEA 0183 output; until then an optional tap
// (tests, tools) may watch every message that reaches this point.

#include <functional>

#include "n2k/n2k_msg.h"

void Handle_PGN_for_NMEA0183_Gateway(const tN2kMsg& msg);

extern std::function<void(const tN2kMsg&)> N0183_Output_Tap;
