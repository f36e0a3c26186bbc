/*
 * Wraps one TCP connection to a loopback port, opened in the constructor and closed in the
 * destructor, and accumulates every byte it reads into one buffer that callers scan. ReadUntil is
 * the only reader, and Contains and ClosedByPeer are predicates built on it. The buffer is never
 * trimmed, so later waits also see earlier bytes. Copying is disabled because two copies would
 * close the same descriptor twice.
 */
#pragma once
// A TCP client of one of the gateway's stream servers on the loopback address.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "gateway_process.h"

class tStreamClient {
 public:
  // A negative descriptor from ConnectLoopback means the connection failed, and that result is
  // recorded once in connected_.
  explicit tStreamClient(uint16_t port) : fd_(ConnectLoopback(port)), connected_(fd_ >= 0) {}
  ~tStreamClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  tStreamClient(const tStreamClient&) = delete;
  tStreamClient& operator=(const tStreamClient&) = delete;

  bool Connected() const { return connected_; }
  // MSG_NOSIGNAL keeps a write to a closed peer from raising SIGPIPE; the send result is ignored.
  void Send(const std::string& bytes) const { ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

  // Reads until `done` says so, the peer closes, or the time is up.
  template <typename Done>
  bool ReadUntil(Done&& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done(received_)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || closed_) return false;
      pollfd p{fd_, POLLIN, 0};
      // A timeout or an interrupted poll loops back and recomputes the remaining time, so the
      // deadline ends the wait.
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      // A zero or negative recv marks the peer closed. The next pass then returns false unless
      // `done` already holds.
      if (n <= 0) closed_ = true;
      else received_.append(buffer, static_cast<size_t>(n));
    }
    return true;
  }
  bool Contains(const std::string& text, std::chrono::milliseconds timeout) {
    return ReadUntil([&](const std::string& r) { return r.find(text) != std::string::npos; }, timeout);
  }
  bool ClosedByPeer(std::chrono::milliseconds timeout) {
    // The predicate never holds, so this reads until the peer closes or the timeout expires,
    // gathering any data in the meantime.
    ReadUntil([](const std::string&) { return false; }, timeout);
    return closed_;
  }
  std::string& Received() { return received_; }

 private:
  int fd_;
  bool connected_ = false;
  bool closed_ = false;
  std::string received_;
};
