/*
 * Wraps an IPv6 UDP socket and the address texts around it. tUdp6Endpoint holds 16 raw address
 * bytes, a host-order port and an interface index; SocketAddress turns it into a sockaddr_in6 for
 * bind and sendmsg, and Receive fills one back from recvfrom. AddressText and ParseAddressText
 * convert endpoints to and from "address%scope" text through the interface-name lookups.
 * JoinGroup, SetMulticastInterface and Send need the descriptor Open creates; SetSourceAddress
 * only stores what every later Send attaches.
 */
#include "platform/udp6.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <iostream>

namespace {

constexpr int Receive_Buffer_Bytes = 2 * 1024 * 1024;

// Only the port needs converting to network order; the address bytes are already in network order
// and are copied as they are.
sockaddr_in6 SocketAddress(const tUdp6Endpoint& endpoint) {
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_port = htons(endpoint.port);
  std::memcpy(&address.sin6_addr, endpoint.address.data(), endpoint.address.size());
  address.sin6_scope_id = endpoint.scope_id;
  return address;
}

bool SetOption(int fd, int level, int name, int value) {
  return ::setsockopt(fd, level, name, &value, sizeof value) == 0;
}

}  // namespace

// An empty name maps to 0 without asking the kernel, the same value an unknown name gives.
uint32_t InterfaceIndex(const std::string& name) { return name.empty() ? 0 : ::if_nametoindex(name.c_str()); }

std::optional<tIPv6Bytes> LinkLocalAddress(const std::string& name) {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) {
    std::cerr << "getifaddrs: " << std::strerror(errno) << std::endl;
    return std::nullopt;
  }
  std::optional<tIPv6Bytes> found;
  for (const ifaddrs* entry = list; entry && !found; entry = entry->ifa_next) {
    // strncmp over name's length compares only a prefix, so "eth" matches "eth0", and an empty
    // name matches every interface.
    if (!entry->ifa_name || std::strncmp(entry->ifa_name, name.c_str(), name.size()) != 0) continue;
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET6) continue;
    const auto* address = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
    if (!IN6_IS_ADDR_LINKLOCAL(&address->sin6_addr)) continue;
    found.emplace();
    std::memcpy(found->data(), &address->sin6_addr, found->size());
  }
  ::freeifaddrs(list);
  return found;
}

std::string AddressText(const tUdp6Endpoint& endpoint) {
  char text[INET6_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET6, endpoint.address.data(), text, sizeof text);
  std::string result = text;
  // Scope 0 gives the bare address; an index with no interface behind it is written as its number,
  // as in "fe80::1%7".
  if (endpoint.scope_id != 0) {
    char name[IF_NAMESIZE] = {};
    result += '%';
    result += ::if_indextoname(endpoint.scope_id, name) ? name : std::to_string(endpoint.scope_id);
  }
  return result;
}

bool ParseAddressText(std::string_view text, tUdp6Endpoint& endpoint) {
  const size_t percent = text.find('%');
  const std::string address(text.substr(0, percent));
  tIPv6Bytes bytes;
  // An embedded NUL would make c_str end early and let inet_pton accept only the text before it.
  if (address.find('\0') != std::string::npos) return false;
  if (::inet_pton(AF_INET6, address.c_str(), bytes.data()) != 1) return false;
  uint32_t scope = 0;
  if (percent != std::string_view::npos) {
    const std::string_view scope_text = text.substr(percent + 1);
    // A scope of IF_NAMESIZE characters or more cannot be an interface name and is rejected before
    // any lookup.
    if (scope_text.empty() || scope_text.size() >= IF_NAMESIZE || scope_text.find('\0') != std::string_view::npos) {
      return false;
    }
    const char* end = scope_text.data() + scope_text.size();
    // An all-digit scope is taken as an index: "fe80::1%3" gives scope 3 without checking that
    // interface 3 exists; anything else is looked up by name.
    if (scope_text.find_first_not_of("0123456789") == std::string_view::npos) {
      const auto [stop, error] = std::from_chars(scope_text.data(), end, scope);
      if (error != std::errc() || stop != end) return false;
    } else {
      scope = InterfaceIndex(std::string(scope_text));
    }
    // A scope of 0, written as a number or from an unknown name, is rejected, so a '%' always
    // yields a nonzero scope.
    if (scope == 0) return false;
  }
  // The endpoint is written only after everything parsed, so a false return leaves it as it was.
  endpoint.address = bytes;
  endpoint.scope_id = scope;
  return true;
}

bool tUdp6Socket::Open(uint16_t port, const std::string& interface) {
  Close();
  uint32_t scope = 0;
  if (!interface.empty()) {
    scope = InterfaceIndex(interface);
    // errno is set here so this failure reports a cause like the system-call failures below.
    if (scope == 0) {
      errno = ENODEV;
      return false;
    }
  }
  fd_ = ::socket(AF_INET6, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  // A full bus's burst waits here while the loop works elsewhere; the
  // default buffer holds only about 200 datagrams. Beyond the system's
  // limit only a privileged process may go; a smaller buffer still works.
  if (!SetOption(fd_, SOL_SOCKET, SO_RCVBUFFORCE, Receive_Buffer_Bytes)) {
    SetOption(fd_, SOL_SOCKET, SO_RCVBUF, Receive_Buffer_Bytes);
  }
  tUdp6Endpoint any;
  any.port = port;
  any.scope_id = scope;
  const sockaddr_in6 address = SocketAddress(any);
  // IPV6_V6ONLY keeps IPv4-mapped traffic off the socket; the reuse options let several sockets
  // share the port, and they must be set before bind to take effect.
  if (!SetOption(fd_, IPPROTO_IPV6, IPV6_V6ONLY, 1) || !SetOption(fd_, SOL_SOCKET, SO_REUSEADDR, 1) ||
      !SetOption(fd_, SOL_SOCKET, SO_REUSEPORT, 1) ||
      ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // errno is saved across Close, whose close call could change it.
    const int error = errno;
    Close();
    errno = error;
    return false;
  }
  return true;
}

bool tUdp6Socket::JoinGroup(const tIPv6Bytes& group, const std::string& interface) {
  ipv6_mreq request{};
  std::memcpy(&request.ipv6mr_multiaddr, group.data(), group.size());
  request.ipv6mr_interface = InterfaceIndex(interface);
  return fd_ >= 0 && ::setsockopt(fd_, IPPROTO_IPV6, IPV6_JOIN_GROUP, &request, sizeof request) == 0;
}

bool tUdp6Socket::SetMulticastInterface(const std::string& interface) {
  const int index = static_cast<int>(InterfaceIndex(interface));
  return fd_ >= 0 && SetOption(fd_, IPPROTO_IPV6, IPV6_MULTICAST_IF, index) &&
         SetOption(fd_, IPPROTO_IPV6, IPV6_MULTICAST_LOOP, 0) && SetOption(fd_, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, 1);
}

void tUdp6Socket::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

uint16_t tUdp6Socket::LocalPort() const {
  sockaddr_in6 address{};
  socklen_t length = sizeof address;
  if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  return ntohs(address.sin6_port);
}

int tUdp6Socket::Receive(uint8_t* buffer, size_t size, tUdp6Endpoint& from) {
  if (fd_ < 0) return -1;
  for (;;) {
    sockaddr_in6 address{};
    socklen_t length = sizeof address;
    // MSG_TRUNC gives the datagram's real length, so a cut one is told apart from one that just fits.
    const ssize_t n =
        ::recvfrom(fd_, buffer, size, MSG_DONTWAIT | MSG_TRUNC, reinterpret_cast<sockaddr*>(&address), &length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
    }
    // The sender is filled in even for an oversized datagram, before the length check.
    std::memcpy(from.address.data(), &address.sin6_addr, from.address.size());
    from.port = ntohs(address.sin6_port);
    from.scope_id = address.sin6_scope_id;
    // With MSG_TRUNC, n is the datagram's full size: a 1500-byte datagram read into 1024 bytes
    // returns 1500 and is caught here, already taken off the queue.
    if (static_cast<size_t>(n) > size) {
      errno = EMSGSIZE;
      return -1;
    }
    return static_cast<int>(n);
  }
}

void tUdp6Socket::SetSourceAddress(const tIPv6Bytes& address, uint32_t scope_id) {
  source_ = address;
  source_scope_ = scope_id;
  has_source_ = true;
}

bool tUdp6Socket::Send(const uint8_t* bytes, size_t len, const tUdp6Endpoint& to) {
  if (fd_ < 0) return false;
  sockaddr_in6 address = SocketAddress(to);
  iovec data{const_cast<uint8_t*>(bytes), len};
  msghdr message{};
  message.msg_name = &address;
  message.msg_namelen = sizeof address;
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  // Room for one in6_pktinfo, aligned for cmsghdr; it is attached only once a source address was
  // set, and its ifindex also picks the outgoing interface.
  alignas(cmsghdr) uint8_t control[CMSG_SPACE(sizeof(in6_pktinfo))] = {};
  if (has_source_) {
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = IPPROTO_IPV6;
    header->cmsg_type = IPV6_PKTINFO;
    header->cmsg_len = CMSG_LEN(sizeof(in6_pktinfo));
    in6_pktinfo info{};
    std::memcpy(&info.ipi6_addr, source_.data(), source_.size());
    info.ipi6_ifindex = source_scope_;
    std::memcpy(CMSG_DATA(header), &info, sizeof info);
  }
  for (;;) {
    const ssize_t n = ::sendmsg(fd_, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
    // A UDP datagram leaves whole or not at all, so any count other than len is treated as
    // failure.
    if (n >= 0) return static_cast<size_t>(n) == len;
    if (errno != EINTR) return false;
  }
}
