#pragma once
// A TCP client of one of the gateway's servers on the loopback address.

#include <chrono>
#include <cstdint>
#include <string>

class tStreamClient {
 public:
  explicit tStreamClient(uint16_t port);
  ~tStreamClient() { Close(); }
  tStreamClient(const tStreamClient&) = delete;
  tStreamClient& operator=(const tStreamClient&) = delete;

  bool Connected() const { return connected_; }
  // Everything, unless the peer stops taking bytes for 10 s or breaks off.
  void Send(const std::string& bytes) const;

  // Reads until `done` says so, the peer closes, or the time is up.
  template <typename Done>
  bool ReadUntil(Done&& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done(received_)) {
      if (closed_ || std::chrono::steady_clock::now() >= deadline) return false;
      ReadSome(std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
    }
    return true;
  }
  bool Contains(const std::string& text, std::chrono::milliseconds timeout) {
    return ReadUntil([&](const std::string& r) { return r.find(text) != std::string::npos; }, timeout);
  }
  bool ClosedByPeer(std::chrono::milliseconds timeout) {
    ReadUntil([](const std::string&) { return false; }, timeout);
    return closed_;
  }
  std::string& Received() { return received_; }

  // Closes with a reset, as a client that vanishes does.
  void Abort();
  void Close();

 private:
  // Whatever arrives within timeout.
  void ReadSome(std::chrono::milliseconds timeout);

  int fd_;
  bool connected_ = false;
  bool closed_ = false;
  std::string received_;
};
