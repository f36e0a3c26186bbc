/*
 * Wraps one non-blocking IPv4 UDP socket bound to a kernel-chosen loopback port. Datagrams are
 * sent to, and read from, other loopback ports; Close is also run by the destructor.
 */
#include "tests/support/raw_udp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

}  // namespace

// Binding to port 0 lets the kernel pick a free port, which getsockname then reads back into
// port_.
tRawUdp::tRawUdp() {
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in address = Loopback(0);
  socklen_t length = sizeof address;
  ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
}

// Resets fd_ to -1, so calling it twice closes the socket only once.
void tRawUdp::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void tRawUdp::SendTo(uint16_t port, const std::vector<uint8_t>& bytes) const {
  const sockaddr_in address = Loopback(port);
  ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

std::optional<std::vector<uint8_t>> tRawUdp::Receive() const {
  // Room for 64 bytes; a longer datagram is cut to 64, with the rest discarded by UDP.
  std::vector<uint8_t> bytes(64);
  const ssize_t size = ::recv(fd_, bytes.data(), bytes.size(), MSG_DONTWAIT);
  // Nothing waiting gives an empty optional rather than blocking.
  if (size < 0) return std::nullopt;
  bytes.resize(static_cast<std::size_t>(size));
  return bytes;
}
