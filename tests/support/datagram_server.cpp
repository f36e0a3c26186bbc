/*
 * Runs a Unix datagram socket on its own thread: each datagram is recorded under the mutex, then
 * passed to the handler, and any answer goes back to the sender's path. The destructor's stop flag
 * ends the loop within one receive wait.
 */
#include "tests/support/datagram_server.h"

#include <algorithm>
#include <chrono>
#include <memory>

tDatagramServer::tDatagramServer(const std::string& path, tHandler handler) : handler_(std::move(handler)) {
  // The thread starts only when Bind succeeds; otherwise Ok() reports the socket closed and no
  // request is ever served.
  if (socket_.Bind(path)) thread_ = std::thread([this] { Serve(); });
}

tDatagramServer::~tDatagramServer() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

std::vector<tDatagramServer::tBytes> tDatagramServer::Requests() {
  const std::lock_guard lock(mutex_);
  return requests_;
}

void tDatagramServer::Serve() {
  uint8_t buffer[256];
  std::string from;
  while (!stop_) {
    // The 10 ms timeout bounds how long the destructor waits; a negative result is a timeout or
    // error and is skipped.
    const int got = socket_.Receive(buffer, sizeof buffer, std::chrono::milliseconds(10), &from);
    if (got < 0) continue;
    const tBytes request(buffer, buffer + std::min<size_t>(static_cast<size_t>(got), sizeof buffer));
    {
      const std::lock_guard lock(mutex_);
      // Recorded before the handler runs, so Requests() also lists requests that get no answer.
      requests_.push_back(request);
    }
    const std::optional<tBytes> answer = handler_(request);
    if (answer) socket_.SendTo(from, answer->data(), answer->size());
  }
}

tDatagramServer::tHandler MinimalMcu(uint8_t model_code, uint8_t firmware) {
  // Shared so every copy of the returned handler sees the same register value; it reads 0 until a
  // write selects 0x00 or 0x04.
  auto next_read = std::make_shared<uint8_t>(0);
  return [=](const tDatagramServer::tBytes& request) -> std::optional<tDatagramServer::tBytes> {
    if (request.size() >= 2 && request[0] == 'W') {
      if (request[1] == 0x00) *next_read = model_code;
      if (request[1] == 0x04) *next_read = firmware;
      return tDatagramServer::tBytes{'K'};
    }
    if (request.size() == 2 && request[0] == 'A')
      return tDatagramServer::tBytes{request[1] == 0x29 ? uint8_t{'K'} : uint8_t{'N'}};
    // The second byte is a count: after W 0x04, R 3 answers with three copies of the firmware
    // byte.
    if (request.size() == 2 && request[0] == 'R') return tDatagramServer::tBytes(request[1], *next_read);
    return std::nullopt;
  };
}
