#pragma once
// The real OneNet network: the unicast socket on the OneNet port and the
// multicast receive socket joined to ff02::160, both on the OneNet interface
// (eth0 unless ZEL_ONENET_IF says otherwise).

#include <string>

#include "core/occasional_report.h"
#include "onenet/transport.h"

constexpr uint16_t OneNet_PGN_Transport_Service_port = 57000;
constexpr uint16_t OneNet_Multicast_Port = 10111;
constexpr const char* OneNet_Default_Interface = "eth0";

// The interface and ports after the ZEL_ONENET_IF, ZEL_ONENET_PORT and
// ZEL_ONENET_MCAST_PORT overrides.
std::string OneNetInterface();
uint16_t OneNetPort();
uint16_t OneNetMulticastPort();

class tOneNet_Sockets : public tOneNet_Transport {
 public:
  // The unicast socket: "OneNet: Initializing server on port " + port, then
  // "OneNet: Server initialized on fd " + fd, or the failure line.
  bool OpenUnicast(const std::string& interface, uint16_t port);
  // The group side (needs the unicast socket for sending): finds the
  // interface's link-local address, binds and joins; prints
  // "ZUP:  Multicast open " + the bind result.
  bool OpenMulticast(uint16_t port);
  void Close();

  const tUdp6Endpoint& MyAddress() const override { return my_address_; }
  const tUdp6Endpoint& GroupAddress() const override { return group_address_; }
  const std::string& InterfaceName() const override { return interface_; }
  bool SendTo(const tUdp6Endpoint& to, const uint8_t* bytes, size_t len) override;
  int ReceiveUnicast(uint8_t* buffer, size_t size, tUdp6Endpoint& from) override;
  int ReceiveMulticast(uint8_t* buffer, size_t size, tUdp6Endpoint& from) override;
  int UnicastDescriptor() const override { return unicast_.Descriptor(); }
  int MulticastDescriptor() const override { return multicast_.Descriptor(); }

 private:
  std::string interface_ = OneNet_Default_Interface;
  tUdp6Socket unicast_;
  tUdp6Socket multicast_;
  tUdp6Endpoint my_address_;
  tUdp6Endpoint group_address_;
  tOccasionalReport drops_{std::chrono::seconds(10)};
};
