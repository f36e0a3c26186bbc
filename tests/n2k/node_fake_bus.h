#pragma once
// A CAN port that lives in memory: it records what the node writes, hands
// the node whatever a test queued, and can refuse writes or be wired to a
// second port so that two nodes talk as on one bus (no echo to the sender).

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "core/clock.h"
#include "n2k/can_id.h"
#include "bridge/side/gateway_node.h"

namespace node_test {

using namespace std::chrono_literals;

struct tFrame {
  uint32_t id = 0;
  uint8_t len = 0;
  std::array<uint8_t, 8> data{};

  n2k::tCANIdFields Fields() const { return n2k::DecodeCANId(id); }
  uint32_t Pgn() const { return Fields().pgn; }
  bool operator==(const tFrame&) const = default;
};

inline tFrame MakeFrame(uint32_t pgn, uint8_t source, uint8_t destination, std::vector<uint8_t> bytes,
                        uint8_t priority = 6) {
  tFrame f;
  f.id = n2k::EncodeCANId(priority, pgn, source, destination);
  f.len = static_cast<uint8_t>(bytes.size());
  for (size_t i = 0; i < bytes.size() && i < 8; ++i) f.data[i] = bytes[i];
  return f;
}

class tFakeCANPort : public tCANPort {
 public:
  bool Open(const char*) override { return open_ = true; }
  bool GetFrame(uint32_t& id, uint8_t& len, uint8_t* buf) override {
    if (rx.empty()) return false;
    const tFrame f = rx.front();
    rx.pop_front();
    id = f.id | CAN_Extended_Frame_Flag;  // as a raw socket reports it
    len = f.len;
    for (int i = 0; i < 8; ++i) buf[i] = f.data[i];
    return true;
  }
  bool SendFrame(uint32_t id, uint8_t len, const uint8_t* buf) override {
    ++attempts;
    if (refuse) return false;
    tFrame f;
    f.id = id;
    f.len = len;
    for (int i = 0; i < 8; ++i) f.data[i] = buf[i];
    sent.push_back(f);
    if (peer) peer->rx.push_back(f);
    return true;
  }
  void Close() override { open_ = false; }
  bool IsOpen() const override { return open_; }

  std::deque<tFrame> rx;
  std::vector<tFrame> sent;
  int attempts = 0;
  bool refuse = false;
  tFakeCANPort* peer = nullptr;

 private:
  bool open_ = false;
};

// One gateway node on a fake port, listening and claiming `source`, with
// every message it dispatches recorded.
struct tTestNode {
  explicit tTestNode(uint8_t source, tBridgeSide side = local_side) : node(side) {
    auto owned = std::make_unique<tFakeCANPort>();
    port = owned.get();
    node.SocketCAN.SetPort(std::move(owned));
    node.SetMode(N2km_ListenAndNode, source);
    node.SetN2kCANSendFrameBufSize(CANFRAMEBUFSIZE);
    node.SetMsgHandler([this](const tN2kMsg& msg) { received.push_back(msg); });
    // A heartbeat falling due mid-test would add frames nobody expects.
    node.SetHeartbeatInterval(0);
  }

  // Opens, sends the claims and lets their window pass, so sends go out.
  // The claims reach no peer and are not kept in `sent`.
  void Start(zel::tManualClock& clock) {
    tFakeCANPort* peer = port->peer;
    port->peer = nullptr;
    ASSERT_TRUE(node.Open());
    clock.Advance(std::chrono::milliseconds(N2kOpenClaimDelay));
    node.ParseMessages();
    clock.Advance(std::chrono::milliseconds(N2kAddressClaimTimeout));
    port->sent.clear();
    port->peer = peer;
    // What the first status report would take: tests see later changes only.
    node.ReadResetAddressChanged();
    node.ReadResetDeviceInformationChanged();
    node.ReadResetInstallationDescriptionChanged();
  }

  void Feed(const tFrame& f) { port->rx.push_back(f); }
  // Parses until everything queued has been read.
  void Pump() {
    for (int guard = 0; guard < 1000 && (!port->rx.empty() || guard == 0); ++guard) node.ParseMessages();
  }

  tGateway_NMEA2000 node;
  tFakeCANPort* port;
  std::vector<tN2kMsg> received;
};

inline void Connect(tTestNode& a, tTestNode& b) {
  a.port->peer = b.port;
  b.port->peer = a.port;
}

inline tN2kMsg Message(uint32_t pgn, int len, uint8_t destination = 0xFF, uint8_t priority = 6) {
  tN2kMsg msg;
  msg.Init(priority, pgn, 0, destination);
  for (int i = 0; i < len; ++i) msg.AddByte(static_cast<uint8_t>(i + 1));
  return msg;
}

inline std::vector<uint8_t> Payload(const tN2kMsg& msg) { return {msg.Data, msg.Data + msg.DataLen}; }

}  // namespace node_test
