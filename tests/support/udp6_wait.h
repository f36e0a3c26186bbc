#pragma once
// For tests of IPv6 datagrams: the loopback address, and waiting for the
// next datagram (delivery need not be done when the send returns).

#include <chrono>
#include <cstdint>
#include <vector>

#include "platform/udp6.h"
#include "tests/support/wait_until.h"

inline tUdp6Endpoint Loopback(uint16_t port) {
  tUdp6Endpoint endpoint;
  endpoint.address[15] = 1;
  endpoint.port = port;
  return endpoint;
}

// receive(buffer, size, from) as tUdp6Socket::Receive; its result, 0 after 2 s.
template <typename Receive>
int ReceiveWithin(Receive receive, std::vector<uint8_t>& buffer, tUdp6Endpoint& from) {
  int result = 0;
  WaitUntil([&] { return (result = receive(buffer.data(), buffer.size(), from)) != 0; },
            std::chrono::milliseconds(2000));
  return result;
}
