#pragma once
// Gateway nodes on the shared in-memory CAN port: a node under test that
// records what it sends and dispatches, and the wiring of two such nodes as
// on one bus.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/clock.h"
#include "bridge/side/gateway_node.h"
#include "tests/support/fake_can_port.h"

namespace node_test {

using namespace std::chrono_literals;

using tFrame = tFakeFrame;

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
  // The claims reach no peer and are not kept among the sent frames.
  void Start(zel::tManualClock& clock) {
    tFakeCANPort* peer = port->Peer();
    port->WireTo(nullptr);
    ASSERT_TRUE(node.Open());
    clock.Advance(std::chrono::milliseconds(N2kOpenClaimDelay));
    node.ParseMessages();
    clock.Advance(std::chrono::milliseconds(N2kAddressClaimTimeout));
    port->ClearSent();
    port->WireTo(peer);
    // What the first status report would take: tests see later changes only.
    node.ReadResetAddressChanged();
    node.ReadResetDeviceInformationChanged();
    node.ReadResetInstallationDescriptionChanged();
  }

  void Feed(const tFrame& f) { port->Queue(f); }
  // Parses until everything queued has been read.
  void Pump() {
    for (int guard = 0; guard < 1000 && (port->Unread() > 0 || guard == 0); ++guard) node.ParseMessages();
  }

  tGateway_NMEA2000 node;
  tFakeCANPort* port;
  std::vector<tN2kMsg> received;
};

inline void Connect(tTestNode& a, tTestNode& b) {
  a.port->WireTo(b.port);
  b.port->WireTo(a.port);
}

inline tN2kMsg Message(uint32_t pgn, int len, uint8_t destination = 0xFF, uint8_t priority = 6) {
  tN2kMsg msg;
  msg.Init(priority, pgn, 0, destination);
  for (int i = 0; i < len; ++i) msg.AddByte(static_cast<uint8_t>(i + 1));
  return msg;
}

inline std::vector<uint8_t> Payload(const tN2kMsg& msg) { return {msg.Data, msg.Data + msg.DataLen}; }

}  // namespace node_test
