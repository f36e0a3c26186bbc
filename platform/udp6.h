#pragma once
// IPv6 UDP on one network interface, for OneNet: a non-blocking socket bound
// to the wildcard address with the interface's scope, link-local multicast
// membership, and the address texts ("fe80::1%eth0") peers are known by.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

using tIPv6Bytes = std::array<uint8_t, 16>;

struct tUdp6Endpoint {
  tIPv6Bytes address{};
  uint16_t port = 0;      // host order
  uint32_t scope_id = 0;  // interface index; 0 for none
  bool operator==(const tUdp6Endpoint&) const = default;
};

// The interface's index, or 0 when there is no such interface.
uint32_t InterfaceIndex(const std::string& name);
// The first link-local (fe80::/10) IPv6 address of the first interface whose
// name begins with `name`; none when there is none (a getifaddrs failure
// prints the system's error).
std::optional<tIPv6Bytes> LinkLocalAddress(const std::string& name);
// "fe80::1%eth0": the compressed address, then "%" and the interface name
// when the scope is set.
std::string AddressText(const tUdp6Endpoint& endpoint);
// Reads "fe80::1" or "fe80::1%eth0" (a numeric scope is taken as an index);
// the port is left as it is. False for anything else.
bool ParseAddressText(std::string_view text, tUdp6Endpoint& endpoint);

class tUdp6Socket {
 public:
  tUdp6Socket() = default;
  ~tUdp6Socket() { Close(); }
  tUdp6Socket(const tUdp6Socket&) = delete;
  tUdp6Socket& operator=(const tUdp6Socket&) = delete;

  // An IPv6-only UDP socket with SO_REUSEADDR and SO_REUSEPORT, bound to
  // [::]:port with the scope of `interface` (none when the name is empty).
  // Port 0 takes any free port. False, with errno kept, on failure.
  bool Open(uint16_t port, const std::string& interface);
  // Receives the datagrams sent to `group` on `interface`.
  bool JoinGroup(const tIPv6Bytes& group, const std::string& interface);
  // Sends multicast out of `interface`, one hop, without looping it back.
  bool SetMulticastInterface(const std::string& interface);
  // Every datagram leaves from this address (an interface may hold several
  // link-local ones): what the receiver sees is what the sender sealed.
  void SetSourceAddress(const tIPv6Bytes& address, uint32_t scope_id);
  void Close();

  bool IsOpen() const { return fd_ >= 0; }
  int Descriptor() const { return fd_; }
  uint16_t LocalPort() const;

  // One datagram without waiting: its length, 0 when none is waiting, -1 on
  // an error. A datagram longer than `size` is read, dropped and reported as -1.
  int Receive(uint8_t* buffer, size_t size, tUdp6Endpoint& from);
  // One datagram; false when the kernel did not take it.
  bool Send(const uint8_t* bytes, size_t len, const tUdp6Endpoint& to);

 private:
  int fd_ = -1;
  bool has_source_ = false;
  tIPv6Bytes source_{};
  uint32_t source_scope_ = 0;
};
