#pragma once
// The NMEA 0183 gateway: its switches, the serial port (opened at start-up,
// read every pass, unless the J1587 engines have it), the conversion pairs and the inbound converter, the
// sentence trackers (aged every 60 s).

#include <string>

#include "core/module.h"

// From the configuration at start-up, read-only afterwards.
extern bool N0183_serial_is_active;
extern bool N0183_serial_high_speed;
extern bool N0183_talker_active;
extern bool N0183_listener_active;
extern bool N0183_echo_active;
extern bool N0183_gateway_is_active;
extern std::string N0183_ZEL_Source;  // talker ID of built sentences

// Reads the conversion pairs afresh, announces their PGNs in both nodes'
// lists and rebuilds the converter of the one direction. False when
// the configuration file cannot be read.
bool LoadN0183Conversions(bool inbound);

extern const tModule N0183_Module;
