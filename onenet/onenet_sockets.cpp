/*
 * Opens and drives the real OneNet sockets. The unicast socket, bound on the OneNet port, carries
 * every outgoing datagram, and the multicast socket only receives the group. OpenUnicast has to
 * run first: OpenMulticast uses the interface it stored and sets the unicast socket's source
 * address and multicast interface. Receive failures on both sockets share one occasional report,
 * and the group side passes over datagrams from our own address.
 */
#include "onenet/onenet_sockets.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/console.h"
#include "core/occasional_report.h"
#include "onenet/esp.h"
#include "platform/paths.h"

namespace {

// Open() does create, options and bind in one; errno tells which step failed.
const char* OpenFailure(int error) {
  // Resource and protocol-support errors point at socket creation, ENOPROTOOPT points at a socket
  // option, and every other errno is reported as a bind failure.
  switch (error) {
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
    case EAFNOSUPPORT:
    case EPROTONOSUPPORT:
      return "OneNet: Unable to create server socket";
    case ENOPROTOOPT:
      return "OneNet: Unable to set server socket options";
    default:
      return "OneNet: Unable to bind server socket";
  }
}

// Datagrams come from outside: say why one was dropped, at most every few
// seconds (a sender of over-long datagrams would print at its own rate).
int Reported(int result, const tUdp6Endpoint& from, tOccasionalReport& drops) {
  // A result of zero or more passes through untouched. errno is saved at once, because building
  // the line can overwrite it. Count records each drop and says whether a line may be printed now,
  // along with how many drops came since the last one.
  if (result >= 0) return result;
  const int error = errno;
  uint32_t since = 0;
  if (!drops.Count(since)) return -1;
  const std::string count = " (" + std::to_string(since) + " since last told)";
  if (error == EMSGSIZE) {
    PrintLine("OneNet: Dropped an over-long datagram from " + AddressText(from) + count);
  } else {
    PrintLine(std::string("OneNet: Receive failed: ") + std::strerror(error) + count);
  }
  return -1;
}

}  // namespace

// Each value comes from its environment variable when that is set, otherwise from the default:
// eth0, port 57000, port 10111.
std::string OneNetInterface() { return EnvPath("ZEL_ONENET_IF", OneNet_Default_Interface); }
uint16_t OneNetPort() { return EnvPort("ZEL_ONENET_PORT", OneNet_PGN_Transport_Service_port); }
uint16_t OneNetMulticastPort() { return EnvPort("ZEL_ONENET_MCAST_PORT", OneNet_Multicast_Port); }

bool tOneNet_Sockets::OpenUnicast(const std::string& interface, uint16_t port) {
  interface_ = interface;
  // Opened first so that port 0 is printed as the port the kernel gave.
  const bool opened = unicast_.Open(port, interface_);
  // errno is taken right after Open, before printing can change it.
  const int error = errno;
  // Only a socket that opened has a kernel-given port. On failure the requested port is printed.
  my_address_.port = opened ? unicast_.LocalPort() : port;
  PrintLine("OneNet: Initializing server on port " + std::to_string(my_address_.port));
  if (!opened) {
    PrintLine(std::string(OpenFailure(error)) + ": " + std::strerror(error));
    return false;
  }
  PrintLine("OneNet: Server initialized on fd " + std::to_string(unicast_.Descriptor()));
  return true;
}

bool tOneNet_Sockets::OpenMulticast(uint16_t port) {
  const std::optional<tIPv6Bytes> link_local = LinkLocalAddress(interface_);
  // Without a link-local address nothing is set up and the group side stays closed.
  if (!link_local) {
    PrintLine("OneNet: No link-local IPv6 address on " + interface_);
    return false;
  }
  const uint32_t scope = InterfaceIndex(interface_);
  my_address_.address = *link_local;
  my_address_.scope_id = scope;
  // Our datagrams leave from this address, which is also what MyAddress reports for the ESP AAD.
  // The same scope id goes into the group endpoint so it is usable on this link.
  unicast_.SetSourceAddress(*link_local, scope);
  std::copy(std::begin(OneNet_Group_Address), std::end(OneNet_Group_Address), group_address_.address.begin());
  group_address_.port = port;
  group_address_.scope_id = scope;

  const bool bound = multicast_.Open(port, interface_);
  const int error = errno;
  PrintLine("ZUP:  Multicast open " + std::to_string(bound ? 0 : -1));
  if (!bound) {
    PrintLine(std::string("OneNet: Unable to bind multicast socket: ") + std::strerror(error));
    return false;
  }
  // Each failure after the bind closes the multicast socket again, so ReceiveMulticast returns 0
  // rather than reading from a half-set-up group.
  if (!multicast_.JoinGroup(group_address_.address, interface_)) {
    PrintLine(std::string("OneNet: Unable to join the multicast group: ") + std::strerror(errno));
    multicast_.Close();
    return false;
  }
  if (!unicast_.SetMulticastInterface(interface_)) {
    PrintLine(std::string("OneNet: Unable to send multicast on ") + interface_ + ": " + std::strerror(errno));
    multicast_.Close();
    return false;
  }
  return true;
}

void tOneNet_Sockets::Close() {
  multicast_.Close();
  unicast_.Close();
}

bool tOneNet_Sockets::SendTo(const tUdp6Endpoint& to, const uint8_t* bytes, size_t len) {
  return unicast_.Send(bytes, len, to);
}

int tOneNet_Sockets::ReceiveUnicast(uint8_t* buffer, size_t size, tUdp6Endpoint& from) {
  // A socket that never opened reads as nothing waiting, which ends the caller's batch.
  if (!unicast_.IsOpen()) return 0;
  return Reported(unicast_.Receive(buffer, size, from), from, drops_);
}

int tOneNet_Sockets::ReceiveMulticast(uint8_t* buffer, size_t size, tUdp6Endpoint& from) {
  if (!multicast_.IsOpen()) return 0;
  // The loop ends on an empty socket, a drop, or a datagram from another address. Only the address
  // is compared, so anything from our own address on any port is skipped.
  for (;;) {
    const int result = Reported(multicast_.Receive(buffer, size, from), from, drops_);
    // Other sockets on this host that loop multicast back would show us our
    // own datagrams: passed over, so that they do not end the caller's batch.
    if (result <= 0 || from.address != my_address_.address) return result;
  }
}
