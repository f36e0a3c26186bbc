#pragma once
// The two NMEA 2000 nodes of the gateway, one per bus side. They live for the
// whole process; the service loop polls both.

#include "bridge/side/gateway_node.h"

#define PRIMARY_CAN_PORT "can0"
#define PRIMARY_VCAN_PORT "vcan0"
#define SECONDARY_CAN_PORT "can1"
#define SECONDARY_VCAN_PORT "vcan1"

extern tGateway_NMEA2000* const NMEA2000_CAN;  // primary bus, local side
extern tGateway_NMEA2000* const NMEA2000_BR;   // secondary (bridged) bus

// "ZEL/bus/bridge_type" is "N2K": the secondary controller carries the
// bridged bus (else the J1939 engine bus, and the secondary node runs on the
// virtual bus). From the configuration at start-up.
extern bool Bridging_N2K_Enabled;

// Both bus logs to their files (when named); returns once the files have
// them. EXIT does it, and so does every shutdown, whatever stopped the gateway.
void FlushBusLogs();

// Chooses each node's interface: the fitted controller when there is one,
// else the virtual fall-back (console lines as start-up prints them).
void SelectCANPorts(bool bridging_enabled);
