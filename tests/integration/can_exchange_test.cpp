// Two processes, one node each, on one emulated bus: every transport kind
// crosses in both directions through real sockets.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "bridge/side/gateway_node.h"
#include "n2k/pgn_steering.h"

using namespace std::chrono_literals;

namespace {

constexpr uint32_t Pgn_FastPacket = 129029;
constexpr uint32_t Pgn_Broadcast_Transport = 126998;
constexpr uint32_t Pgn_Addressed_Transport = 126720;  // PDU1: may be sent to one node

// Payloads that say who sent them, so nothing is taken for something else.
tN2kMsg Pattern(uint32_t pgn, uint8_t source, int length, uint8_t destination = 0xFF, bool transport = false) {
  tN2kMsg msg(source);
  msg.Init(6, pgn, source, destination);
  for (int i = 0; i < length; ++i) msg.AddByte(static_cast<uint8_t>(i * 7 + source));
  msg.SetIsTPMessage(transport);
  return msg;
}

bool IsPattern(const tN2kMsg& msg, int length) {
  if (msg.DataLen != length) return false;
  for (int i = 0; i < length; ++i) {
    if (msg.Data[i] != static_cast<uint8_t>(i * 7 + msg.Source)) return false;
  }
  return true;
}

struct tReceived {
  bool heading = false;
  bool fast_packet = false;
  bool broadcast_transport = false;
  bool addressed_transport = false;
  bool All() const { return heading && fast_packet && broadcast_transport && addressed_transport; }
};

// Runs one side: sends each kind to the peer and collects the peer's.
tReceived RunPeer(uint8_t own, uint8_t peer, std::chrono::milliseconds patience) {
  tGateway_NMEA2000 node(bridge_side);
  node.SetCANPort("vcan0");
  node.SetMode(N2km_ListenAndNode, own);
  tReceived received;
  node.SetMsgHandler([&](const tN2kMsg& msg) {
    if (msg.Source != peer) return;
    uint8_t sid;
    double heading, deviation, variation;
    tN2kHeadingReference reference;
    if (ParseN2kPGN127250(msg, sid, heading, deviation, variation, reference)) {
      received.heading = sid == peer && std::abs(heading - 1.2345) < 1e-3;
    } else if (msg.PGN == Pgn_FastPacket) {
      received.fast_packet = IsPattern(msg, 43);
    } else if (msg.PGN == Pgn_Broadcast_Transport) {
      received.broadcast_transport = msg.Destination == 0xFF && IsPattern(msg, 150);
    } else if (msg.PGN == Pgn_Addressed_Transport) {
      received.addressed_transport = msg.Destination == own && IsPattern(msg, 110);
    }
  });
  if (!node.Open()) return received;

  const auto start = std::chrono::steady_clock::now();
  bool sent_first = false, sent_addressed = false;
  for (;;) {
    node.ParseMessages();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Past the claim window and the peers' discovery of this endpoint.
    if (!sent_first && elapsed > 600ms) {
      tN2kMsg heading;
      SetN2kPGN127250(heading, own, 1.2345, N2kDoubleNA, N2kDoubleNA, N2khr_magnetic);
      sent_first = node.SendMsg(heading) && node.SendMsg(Pattern(Pgn_FastPacket, own, 43)) &&
                   node.SendMsg(Pattern(Pgn_Broadcast_Transport, own, 150, 0xFF, true));
      if (!sent_first) return received;
    }
    // One transport session at a time: the broadcast one takes 22 x 50 ms.
    if (sent_first && !sent_addressed && elapsed > 2200ms) {
      sent_addressed = node.SendMsg(Pattern(Pgn_Addressed_Transport, own, 110, peer, true));
    }
    // Keep serving the peer's session after ours is through.
    if ((received.All() && elapsed > 3500ms) || elapsed > patience) break;
    std::this_thread::sleep_for(1ms);
  }
  return received;
}

}  // namespace

// The bus is the test's own: every test runs with a fresh ZEL_VCAN_DIR.
TEST(CanExchange, TwoProcessesExchangeEveryTransportKind) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const tReceived got = RunPeer(20, 10, 10s);
    ::_exit(got.All() ? 0 : (got.heading ? 0 : 1) | (got.fast_packet ? 0 : 2) |
                                (got.broadcast_transport ? 0 : 4) | (got.addressed_transport ? 0 : 8));
  }
  const tReceived got = RunPeer(10, 20, 10s);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(got.heading);
  EXPECT_TRUE(got.fast_packet);
  EXPECT_TRUE(got.broadcast_transport);
  EXPECT_TRUE(got.addressed_transport);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "bits of what the other process missed: 1 single, 2 fast packet, "
                                       "4 broadcast transport, 8 addressed transport";
}
