/*
 * Thin POSIX wrappers: ReceiveSome and SendSome make one non-blocking call, retry on EINTR and
 * fold errno into a tIoStatus; WaitReadable and WaitWritable poll one descriptor against a fixed
 * deadline; ConnectLoopback uses WaitWritable to finish a non-blocking connect.
 */
#include "platform/sockets.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

using Clock = std::chrono::steady_clock;

bool WaitFor(int fd, short events, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // The time left is recomputed on each pass, so a wait restarted after a signal never runs past
    // the first deadline; rounding up avoids a zero-millisecond poll while some time remains.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd waiting{fd, events, 0};
    // Clamped to 0..2^30 ms so a passed deadline polls once without waiting and a very long
    // timeout still fits poll's int.
    const int ready = ::poll(&waiting, 1, static_cast<int>(std::clamp<int64_t>(left.count(), 0, 1 << 30)));
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

tIoResult Failed(bool on_receive) {
  if (errno == EAGAIN || errno == EWOULDBLOCK) return {tIoStatus::would_block, 0};
  // ECONNRESET counts as the peer closing only on receive; on send it is a failure like any other
  // error.
  return {on_receive && errno == ECONNRESET ? tIoStatus::closed : tIoStatus::failed, 0};
}

}  // namespace

tIoResult ReceiveSome(int fd, void* buffer, size_t size) {
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, size, MSG_DONTWAIT);
    if (n > 0) return {tIoStatus::ok, static_cast<size_t>(n)};
    if (n == 0) return {tIoStatus::closed, 0};
    if (errno != EINTR) return Failed(true);
  }
}

tIoResult SendSome(int fd, const void* bytes, size_t size) {
  for (;;) {
    const ssize_t n = ::send(fd, bytes, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    // A zero-byte send is reported as would_block, so ok always means at least one byte moved.
    if (n >= 0) return {n > 0 ? tIoStatus::ok : tIoStatus::would_block, static_cast<size_t>(n)};
    if (errno != EINTR) return Failed(false);
  }
}

bool WaitReadable(int fd, std::chrono::milliseconds timeout) { return WaitFor(fd, POLLIN, timeout); }
bool WaitWritable(int fd, std::chrono::milliseconds timeout) { return WaitFor(fd, POLLOUT, timeout); }

int ConnectLoopback(uint16_t port, std::chrono::milliseconds timeout) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
  // EINPROGRESS means the handshake goes on; once the socket turns writable, SO_ERROR tells
  // whether it succeeded or was refused.
  if (errno == EINPROGRESS && WaitWritable(fd, timeout)) {
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) return fd;
  }
  ::close(fd);
  return -1;
}

void CloseSocket(int fd) {
  if (fd >= 0) ::close(fd);
}

void SetSendBuffer(int fd, int bytes) { ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes); }

std::vector<uint32_t> BroadcastAddresses() {
  std::vector<uint32_t> addresses;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return addresses;
  for (const ifaddrs* ifa = list; ifa != nullptr; ifa = ifa->ifa_next) {
    if (ifa->ifa_addr == nullptr || ifa->ifa_addr->sa_family != AF_INET) continue;
    if (!(ifa->ifa_flags & IFF_UP) || !(ifa->ifa_flags & IFF_BROADCAST) || ifa->ifa_broadaddr == nullptr) continue;
    const uint32_t broadcast = reinterpret_cast<const sockaddr_in*>(ifa->ifa_broadaddr)->sin_addr.s_addr;
    // Kept in network byte order as the kernel gave it.
    if (broadcast != INADDR_ANY) addresses.push_back(broadcast);
  }
  ::freeifaddrs(list);
  return addresses;
}
