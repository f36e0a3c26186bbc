#pragma once
// A CAN port in memory, for unit tests, fuzz targets and benchmarks: it hands
// out the frames queued on it (once, or round and round), takes what is sent
// (recorded or only counted), can refuse writes, and can be wired to a peer
// port so that two nodes talk as on one bus (no echo to the sender).
// In the modes the benchmarks use (replay, count only) no frame allocates.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "n2k/can_id.h"
#include "platform/can_port.h"

// One frame as the fake keeps it: the id without flags, 8 data bytes.
struct tFakeFrame {
  uint32_t id = 0;
  uint8_t len = 0;
  std::array<uint8_t, 8> data{};

  n2k::tCANIdFields Fields() const { return n2k::DecodeCANId(id); }
  uint32_t Pgn() const { return Fields().pgn; }
  bool operator==(const tFakeFrame&) const = default;
};

// A frame of `bytes` (8 at most are kept) under the id of that header.
tFakeFrame MakeFrame(uint32_t pgn, uint8_t source, uint8_t destination, const std::vector<uint8_t>& bytes,
                     uint8_t priority = 6);

class tFakeCANPort : public tCANPort {
 public:
  struct tOptions {
    bool record_sent = true;  // false: sent frames are only counted
    bool replay = false;      // queued frames come back round and round
  };

  tFakeCANPort() = default;
  explicit tFakeCANPort(tOptions options) : options_(options) {}

  bool Open(const char*) override { return open_ = true; }
  // Reports the id with the extended-frame flag, as a raw socket does.
  bool GetFrame(uint32_t& id, uint8_t& len, uint8_t* buf) override;
  // A length above 8 is a bug of the sender and aborts. Every byte sent is
  // read, so a short buffer shows up under the sanitizers.
  bool SendFrame(uint32_t id, uint8_t len, const uint8_t* buf) override;
  void Close() override { open_ = false; }
  bool IsOpen() const override { return open_; }

  // Given to the reader as it is (fuzz targets queue any id and length).
  void Queue(const tFakeFrame& frame) { rx_.push_back(frame); }
  // Frames queued and not read yet; with replay, all of them.
  size_t Unread() const { return rx_.size() - next_; }

  const std::vector<tFakeFrame>& Sent() const { return sent_; }
  void ClearSent() { sent_.clear(); }
  // Frames taken, recorded or not.
  uint64_t SentCount() const { return sent_count_; }
  void Refuse(bool refuse) { refuse_ = refuse; }

  // Frames taken from now on are queued at peer too (nullptr: at nobody).
  void WireTo(tFakeCANPort* peer) { peer_ = peer; }
  tFakeCANPort* Peer() const { return peer_; }

 private:
  tOptions options_;
  bool open_ = false;
  bool refuse_ = false;
  std::vector<tFakeFrame> rx_;
  size_t next_ = 0;
  std::vector<tFakeFrame> sent_;
  uint64_t sent_count_ = 0;
  volatile uint8_t touched_ = 0;
  tFakeCANPort* peer_ = nullptr;
};
