#pragma once
// What the OneNet gateway needs of the network: one unicast socket through
// which every datagram leaves and unicast arrives, and the group's receive
// side. tOneNet_Sockets is the real one; tests join gateways in memory.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/udp6.h"

class tOneNet_Transport {
 public:
  virtual ~tOneNet_Transport() = default;

  // The gateway's link-local address with its unicast port: the source of
  // what it multicasts, as the ESP AAD names it.
  virtual const tUdp6Endpoint& MyAddress() const = 0;
  // The group ff02::160 on the multicast port, with the interface's scope.
  virtual const tUdp6Endpoint& GroupAddress() const = 0;
  // Text appended to scope-less peer addresses ("eth0").
  virtual const std::string& InterfaceName() const = 0;

  // Through the unicast socket; false when the datagram did not leave.
  virtual bool SendTo(const tUdp6Endpoint& to, const uint8_t* bytes, size_t len) = 0;
  bool SendToGroup(const uint8_t* bytes, size_t len) { return SendTo(GroupAddress(), bytes, len); }

  // One datagram each, without waiting: its length, 0 when none is waiting,
  // -1 for one that was dropped (too long, socket error; reported). The group
  // side never gives the gateway's own datagrams.
  virtual int ReceiveUnicast(uint8_t* buffer, size_t size, tUdp6Endpoint& from) = 0;
  virtual int ReceiveMulticast(uint8_t* buffer, size_t size, tUdp6Endpoint& from) = 0;

  // Descriptors whose input should wake the service loop; -1 for none.
  virtual int UnicastDescriptor() const { return -1; }
  virtual int MulticastDescriptor() const { return -1; }
};
