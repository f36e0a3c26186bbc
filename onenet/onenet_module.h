#pragma once
// NMEA OneNet: its switches now; the channels, multicast and gateway join
// this module as they are built.

#include "core/module.h"

// From the configuration at start-up, read-only afterwards.
extern bool b_OneNetEnabled;
extern bool b_OneNetActive;

extern const tModule OneNet_Module;
