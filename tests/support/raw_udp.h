#pragma once
// A bare non-blocking UDP socket on 127.0.0.1, standing for a foreign program
// that joins an emulated bus.

#include <cstdint>
#include <optional>
#include <vector>

class tRawUdp {
 public:
  tRawUdp();
  ~tRawUdp() { Close(); }
  tRawUdp(const tRawUdp&) = delete;
  tRawUdp& operator=(const tRawUdp&) = delete;

  void Close();
  uint16_t Port() const { return port_; }
  void SendTo(uint16_t port, const std::vector<uint8_t>& bytes) const;
  // One waiting datagram (loopback delivery is done when sendto returns).
  std::optional<std::vector<uint8_t>> Receive() const;

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};
