#pragma once
// The bridge's four places in start-up and the loop: the filter rules (read
// before the other subsystems' settings), the tunnels (before the CAN ports
// open), the two bus sides (their nodes, trackers and device lists), and the
// network streams (hub, servers, gateway link).

#include "core/module.h"

extern const tModule SmartFilter_Module;
extern const tModule Tunnels_Module;
extern const tModule Buses_Module;
extern const tModule Streams_Module;
