#pragma once
// Where bridged messages go. For now the hub publishes a message on the
// secondary bus; its stream clients, the NMEA 0183 output and the UDP log
// join it with the network servers.

#include "n2k/n2k_msg.h"

class tBridge_Hub {
 public:
  void DistributeMessage(const tN2kMsg& msg);
};

extern tBridge_Hub Bridge_Hub;
