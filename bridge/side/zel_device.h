#pragma once
// Builds one bus side's node from the configuration: identity (NAME, product
// and configuration information), its device list, mode and heartbeat, and
// opens it.

#include "bridge/side/gateway_node.h"
#include "bridge/side/identity.h"

class tZEL_config;

void Initialize_ZEL_Device(tGateway_NMEA2000& node, int side, const tZEL_config& config);
