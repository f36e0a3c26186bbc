#include "bridge/bridge_hub.h"

#include "n2k/nodes.h"

tBridge_Hub Bridge_Hub;

void tBridge_Hub::DistributeMessage(const tN2kMsg& msg) { NMEA2000_BR->SendMsg(msg, 0); }
