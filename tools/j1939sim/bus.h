#pragma once
// The simulator's side of the J1939 link: single frames, transport-protocol
// transfers out (broadcast packets 50 ms apart, or connection mode paced by
// the receiver's clear-to-send) and in (broadcast, and connection mode to an
// address the simulator holds), on one CAN endpoint shared by every simulated
// node.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "frames.h"
#include "platform/can_port.h"

namespace j1939sim {

// One whole message: a single frame or a reassembled transfer.
struct tMessage {
  uint8_t priority = 6;
  uint32_t pgn = 0;
  uint8_t source = 0;
  uint8_t destination = Global;
  const uint8_t* data = nullptr;
  size_t len = 0;
};

class tSimBus {
 public:
  static constexpr auto BAM_Packet_Gap = std::chrono::milliseconds(50);
  static constexpr auto Transfer_Timeout = std::chrono::milliseconds(1250);

  explicit tSimBus(std::unique_ptr<tCANPort> port) : port_(std::move(port)) {}
  bool Open(const char* name) { return port_->Open(name); }
  void Close() { port_->Close(); }

  // Up to 8 bytes: one frame at once. Longer: a transfer, broadcast for
  // destination 255, otherwise to that destination; a source has one
  // transfer under way at a time, later ones wait their turn.
  void Send(uint8_t priority, uint32_t pgn, uint8_t source, uint8_t destination, const uint8_t* data, size_t len);

  // Takes every waiting frame, hands each whole message to `deliver` and
  // moves the transfers on. `holds` tells which addresses answer
  // connection-mode transfers here.
  void Poll(Clock::time_point now, const std::function<bool(uint8_t)>& holds,
            const std::function<void(const tMessage&)>& deliver);

  uint64_t FramesSent() const { return frames_sent_; }
  uint64_t SendFailures() const { return send_failures_; }
  int Descriptor() const { return port_->Descriptor(); }

 private:
  struct tOutgoing {
    uint8_t priority;
    uint32_t pgn;
    uint8_t source;
    uint8_t destination;
    std::vector<uint8_t> data;
    bool announced = false;
    int next_packet = 1;  // broadcast: the next to send
    int last_packet = 0;  // connection mode: the last the receiver allowed
    Clock::time_point due{};
  };
  struct tIncoming {
    uint32_t pgn = 0;
    size_t size = 0;
    int packets = 0;
    int received = 0;
    bool answer = false;  // connection mode: clear-to-send and acknowledgement go back
    std::vector<uint8_t> data;
    Clock::time_point deadline{};
  };

  void Frame(uint8_t priority, uint32_t pgn, uint8_t source, uint8_t destination, const uint8_t* data, uint8_t len);
  void Packet(const tOutgoing& transfer, int sequence);
  static int Packets(size_t size) { return static_cast<int>((size + 6) / 7); }
  void Advance(Clock::time_point now);
  void OnConnect(const tFrame& frame, Clock::time_point now, const std::function<bool(uint8_t)>& holds);
  void OnData(const tFrame& frame, Clock::time_point now, const std::function<void(const tMessage&)>& deliver);

  std::unique_ptr<tCANPort> port_;
  std::map<uint8_t, std::deque<tOutgoing>> outgoing_;  // by source
  // By sender and receiving address.
  std::map<std::pair<uint8_t, uint8_t>, tIncoming> incoming_;
  uint64_t frames_sent_ = 0;
  uint64_t send_failures_ = 0;
};

}  // namespace j1939sim
