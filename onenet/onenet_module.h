#pragma once
// NMEA OneNet: the secondary node talks to OneNet peers over IPv6 instead of
// a CAN bus (onenet/unicast_gateway.h).

#include "core/module.h"

// From the configuration at start-up, read-only afterwards.
extern bool b_OneNetEnabled;
extern bool b_OneNetActive;

extern const tModule OneNet_Module;
