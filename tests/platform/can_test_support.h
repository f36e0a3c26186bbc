/*
 * Scratch resources for the tests: tBusDir makes a unique directory with mkdtemp and removes it
 * with everything inside it at destruction. tScopedEnv sets a variable and puts back the earlier
 * value or unsets it. tRawUdp binds a free loopback port that the kernel picks, and Touch creates
 * an empty file.
 */
#pragma once
// Small fixtures for the CAN port tests: a private bus directory, and a
// plain UDP socket standing for a foreign program that joins the bus.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace can_test {

class tBusDir {
 public:
  tBusDir() {
    // mkdtemp replaces the trailing XXXXXX in place, which is why the writable buffer of the
    // string is passed.
    std::string pattern = (std::filesystem::temp_directory_path() / "zel-can-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~tBusDir() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing if the removal fails.
    std::filesystem::remove_all(path_, ignored);
  }
  tBusDir(const tBusDir&) = delete;
  tBusDir& operator=(const tBusDir&) = delete;
  const std::string& Path() const { return path_; }
  std::vector<std::string> Files(const std::string& bus) const {
    std::vector<std::string> names;
    std::error_code ignored;
    // The error_code form turns a missing bus directory into an empty list. Names come in
    // directory order, which is unspecified.
    for (const auto& entry : std::filesystem::directory_iterator(path_ + "/" + bus, ignored)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

 private:
  std::string path_;
};

// Sets an environment variable for one scope.
class tScopedEnv {
 public:
  tScopedEnv(const char* name, const std::string& value) : name_(name) {
    // The old value is saved before it is overwritten. An empty optional means the variable was
    // unset, so the destructor unsets it rather than setting it to an empty string.
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~tScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  tScopedEnv(const tScopedEnv&) = delete;
  tScopedEnv& operator=(const tScopedEnv&) = delete;

 private:
  // Only the pointer is kept, so the name passed in must outlive this object.
  const char* name_;
  std::optional<std::string> old_;
};

// A bare non-blocking UDP socket on 127.0.0.1.
class tRawUdp {
 public:
  tRawUdp() {
    // Non-blocking, so Receive returns at once when nothing is waiting.
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    // Port 0 lets the kernel choose, and getsockname reads back the port actually bound; it is
    // kept in host order.
    port_ = ntohs(address.sin_port);
  }
  ~tRawUdp() { Close(); }
  tRawUdp(const tRawUdp&) = delete;
  tRawUdp& operator=(const tRawUdp&) = delete;

  // Can be called more than once. Port() still reports the old number afterwards, which lets a
  // test use a port that has no listener.
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  uint16_t Port() const { return port_; }
  void SendTo(uint16_t port, const std::vector<uint8_t>& bytes) const {
    const sockaddr_in address = Loopback(port);
    ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  }
  // One waiting datagram (loopback delivery is done when sendto returns).
  std::optional<std::vector<uint8_t>> Receive() const {
    // The 64-byte buffer returns oversized datagrams, such as 17 or 32 bytes, whole, so their true
    // size can be seen.
    std::vector<uint8_t> bytes(64);
    const ssize_t size = ::recv(fd_, bytes.data(), bytes.size(), MSG_DONTWAIT);
    // A negative result means no datagram was waiting or the socket failed; both give nullopt.
    if (size < 0) return std::nullopt;
    bytes.resize(static_cast<std::size_t>(size));
    return bytes;
  }
  static sockaddr_in Loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
  }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

inline void Touch(const std::string& path) {
  // O_CREAT without O_TRUNC: a new file is empty and an existing one is left unchanged.
  const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
  if (fd >= 0) ::close(fd);
}

}  // namespace can_test
