#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>

#include "platform/i2c.h"
#include "platform/unix_datagram.h"

namespace {

using namespace std::chrono_literals;

constexpr auto Answer_Timeout = 100ms;
constexpr uint8_t Accepted = 'K';
constexpr size_t Max_Message = 64;

class tEmulatedI2CBus : public tI2CBus {
 public:
  ~tEmulatedI2CBus() override { Close(); }

  bool Open(const std::string& path, uint8_t address) override {
    Close();
    if (!socket_.Bind(path + "." + std::to_string(::getpid()))) return false;
    peer_ = path;
    owed_ = 0;
    const uint8_t request[2] = {'A', address};
    uint8_t answer = 0;
    return Exchange(request, sizeof request, &answer, 1) == 1 && answer == Accepted;
  }

  bool Write(const uint8_t* data, size_t length) override {
    if (length >= Max_Message) return false;
    std::array<uint8_t, Max_Message> request;
    request[0] = 'W';
    std::memcpy(request.data() + 1, data, length);
    uint8_t answer = 0;
    return Exchange(request.data(), length + 1, &answer, 1) == 1 && answer == Accepted;
  }

  int Read(uint8_t* data, size_t length) override {
    if (length > 255) return -1;
    const uint8_t request[2] = {'R', static_cast<uint8_t>(length)};
    const int got = Exchange(request, sizeof request, data, length);
    return got < 0 ? -1 : std::min(got, static_cast<int>(length));
  }

  void Close() override { socket_.Close(); }

 private:
  // One request and its answer. A call that timed out leaves its answer
  // owed: if it still comes it must not pass for the next call's, so the
  // next call first waits for it (once), then drops whatever else is queued.
  int Exchange(const uint8_t* request, size_t length, uint8_t* answer, size_t size) {
    if (!socket_.IsOpen()) return -1;
    std::array<uint8_t, Max_Message> stale;
    while (owed_ > 0) {
      --owed_;
      if (ReceiveFromPeer(stale.data(), stale.size()) < 0) owed_ = 0;  // never answered: forget the rest
    }
    while (socket_.Receive(stale.data(), stale.size(), 0ms) >= 0) {
    }
    if (!socket_.SendTo(peer_, request, length)) return -1;
    const int got = ReceiveFromPeer(answer, size);
    if (got < 0) ++owed_;
    return got;
  }

  // The peer's next datagram within the answer time; others are ignored.
  int ReceiveFromPeer(uint8_t* data, size_t size) {
    const auto deadline = std::chrono::steady_clock::now() + Answer_Timeout;
    std::string from;
    for (;;) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left <= 0ms) return -1;
      const int got = socket_.Receive(data, size, left, &from);
      if (got >= 0 && from == peer_) return got;
    }
  }

  tUnixDatagram socket_;
  std::string peer_;
  int owed_ = 0;  // answers of timed-out calls that may still arrive
};

}  // namespace

std::unique_ptr<tI2CBus> MakeEmulatedI2CBus() { return std::make_unique<tEmulatedI2CBus>(); }

std::unique_ptr<tI2CBus> MakeI2CBus(const std::string& path) {
  return IsUnixSocket(path) ? MakeEmulatedI2CBus() : MakeLinuxI2CBus();
}
