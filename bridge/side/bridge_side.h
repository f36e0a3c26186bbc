#pragma once
#include <cstdint>

// The bus a message came from or goes to: the primary bus (node
// NMEA2000_CAN), the secondary bus (NMEA2000_BR), or the secondary side as
// the tunnels see it.
enum tBridgeSide : uint8_t { local_side = 0, bridge_side = 1, bridge_side_tunnels = 2 };
