/*
 * Binds a non-blocking Unix datagram socket at a filesystem path and exchanges whole datagrams
 * with other bound paths. Bind replaces a stale socket file, Close unlinks the file it bound, and
 * Receive polls with a timeout before one non-blocking recvfrom.
 */
#include "platform/unix_datagram.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace {

bool MakeAddress(const std::string& path, sockaddr_un& address) {
  // The path must fit sun_path together with its terminating NUL, so on Linux at most 107
  // characters.
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size());
  return true;
}

}  // namespace

bool tUnixDatagram::Bind(const std::string& path) {
  Close();
  sockaddr_un address;
  if (!MakeAddress(path, address)) return false;
  fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd_ < 0) return false;
  // Only an existing socket is unlinked, so a regular file or device at the path makes bind fail
  // rather than being deleted.
  if (IsUnixSocket(path)) ::unlink(path.c_str());
  if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  path_ = path;
  return true;
}

void tUnixDatagram::Close() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  ::unlink(path_.c_str());
  path_.clear();
}

bool tUnixDatagram::SendTo(const std::string& path, const uint8_t* data, size_t length) const {
  sockaddr_un address;
  if (fd_ < 0 || !MakeAddress(path, address)) return false;
  ssize_t sent;
  do {
    sent = ::sendto(fd_, data, length, 0, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (sent < 0 && errno == EINTR);
  return sent == static_cast<ssize_t>(length);
}

int tUnixDatagram::Receive(uint8_t* data, size_t size, std::chrono::milliseconds timeout, std::string* from) const {
  if (fd_ < 0) return -1;
  pollfd polled{fd_, POLLIN, 0};
  // A timeout and a poll error both give -1; a negative timeout waits without limit, as poll does.
  if (::poll(&polled, 1, static_cast<int>(timeout.count())) <= 0) return -1;
  sockaddr_un sender{};
  socklen_t sender_size = sizeof sender;
  const ssize_t n =
      ::recvfrom(fd_, data, size, MSG_TRUNC | MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&sender), &sender_size);
  if (n < 0) return -1;
  if (from) {
    const size_t offset = offsetof(sockaddr_un, sun_path);
    // The sender's name is bounded by the returned length, and is empty when nothing follows the
    // family, as for an unbound sender.
    from->assign(sender.sun_path, sender_size > offset ? ::strnlen(sender.sun_path, sender_size - offset) : 0);
  }
  return static_cast<int>(n);
}

bool IsUnixSocket(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}
