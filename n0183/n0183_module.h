#pragma once
// The NMEA 0183 gateway: its switches, the conversion pairs, the sentence
// trackers (aged every 60 s); the serial port's reading and the converters
// join this module as they are built.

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

extern const tModule N0183_Module;
