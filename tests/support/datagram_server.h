#pragma once
// A Unix datagram server on a thread of its own, for tests of the emulated
// I2C bus: each request goes to the handler, whose bytes are sent back to
// the sender (nothing when it gives none).

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/unix_datagram.h"

class tDatagramServer {
 public:
  using tBytes = std::vector<uint8_t>;
  using tHandler = std::function<std::optional<tBytes>(const tBytes& request)>;

  tDatagramServer(const std::string& path, tHandler handler);
  ~tDatagramServer();

  bool Ok() const { return socket_.IsOpen(); }
  std::vector<tBytes> Requests();

 private:
  void Serve();

  tUnixDatagram socket_;
  tHandler handler_;
  std::mutex mutex_;
  std::vector<tBytes> requests_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A handler that answers as a minimal MCU at 0x29: the model code and the
// firmware version to their queries, 'K' to every other write.
tDatagramServer::tHandler MinimalMcu(uint8_t model_code, uint8_t firmware);
