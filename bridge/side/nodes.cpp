/*
 * Defines the gateway's two nodes as namespace-scope objects, reached through fixed pointers, and
 * picks each node's CAN interface at start-up. FlushBusLogs flushes the primary log and then the
 * secondary, each call waiting until its file has the text.
 */
#include "bridge/side/nodes.h"

#include <iostream>

#include "platform/can_backends.h"

namespace {
// Built during static initialization with their sides; the two exported pointers never change.
tGateway_NMEA2000 primary_node(local_side);
tGateway_NMEA2000 secondary_node(bridge_side);
}  // namespace

tGateway_NMEA2000* const NMEA2000_CAN = &primary_node;
tGateway_NMEA2000* const NMEA2000_BR = &secondary_node;

void FlushBusLogs() {
  NMEA2000_CAN->BusLog.Flush();
  NMEA2000_BR->BusLog.Flush();
}

void SelectCANPorts(bool bridging_enabled) {
  if (CANbus_Available(PRIMARY_CAN_PORT)) {
    NMEA2000_CAN->SetCANPort(PRIMARY_CAN_PORT);
  } else {
    std::cout << "N2K:  Using " PRIMARY_VCAN_PORT " for primary CAN port" << std::endl;
    NMEA2000_CAN->SetCANPort(PRIMARY_VCAN_PORT);
  }
  // The secondary node gets the hardware port only when that port is present and bridging is on;
  // in both other cases it runs on the virtual port.
  if (!CANbus_Available(SECONDARY_CAN_PORT)) {
    std::cout << "N2K:  Secondary CAN not available - using " SECONDARY_VCAN_PORT " for N2K Bridge" << std::endl;
    NMEA2000_BR->SetCANPort(SECONDARY_VCAN_PORT);
  } else if (bridging_enabled) {
    NMEA2000_BR->SetCANPort(SECONDARY_CAN_PORT);
  } else {
    // The second controller then carries the J1939 engine bus.
    std::cout << "N2K:  Using " SECONDARY_VCAN_PORT " for N2K Bridge" << std::endl;
    NMEA2000_BR->SetCANPort(SECONDARY_VCAN_PORT);
  }
}
