/*
 * Checks how the node under test turns tN2kMsg values into frames on the fake port, and when it
 * refuses to send. The tests cover frame shapes for single-frame and fast-packet PGNs, per-PGN
 * fast-packet sequence counters, addressing rules, sending during address claim or in listen-only
 * mode, and the ring that holds refused writes. They also cover the raw-frame tap and activity
 * LED, the OneNet path, and the port-name limit. Most tests build their own tTestNode on a manual
 * clock, call Start, then read back port->Sent(), comparing frames byte by byte so that padding
 * and length count.
 */
#include <gtest/gtest.h>

#include <vector>

#include "node_fake_bus.h"

using namespace node_test;

namespace {

constexpr uint8_t own = 0x22;

// One send and the exact frames expected for it. Priority may carry bit 7, and only its low three
// bits reach the CAN id.
struct tShapeCase {
  const char* name;
  uint32_t pgn;
  int len;
  uint8_t priority;
  std::vector<std::vector<uint8_t>> frames;  // payload of each frame, in order
};

// A 9-byte message of an unknown PGN goes fast packet. Frame 0 is sequence byte 0x00, length 9 and
// bytes 1 to 6; frame 1 is 0x01, then bytes 7 to 9 and 0xFF padding. A single-frame PGN keeps its
// short length unpadded, while a 3-byte fast-packet PGN is still padded to 8 bytes.
const tShapeCase shape_cases[] = {
    {"unknown PGN of 9 bytes goes fast packet", 65280, 9, 6,
     {{0x00, 9, 1, 2, 3, 4, 5, 6}, {0x01, 7, 8, 9, 0xFF, 0xFF, 0xFF, 0xFF}}},
    {"127488 of 8 bytes is one frame", 127488, 8, 2, {{1, 2, 3, 4, 5, 6, 7, 8}}},
    {"single-frame PGN keeps its length", 127250, 3, 2, {{1, 2, 3}}},
    {"short fast packet is one padded frame", 129029, 3, 3, {{0x00, 3, 1, 2, 3, 0xFF, 0xFF, 0xFF}}},
    {"fast-packet PGN forced to one frame", 129029, 8, 0x83, {{1, 2, 3, 4, 5, 6, 7, 8}}},
};

TEST(NodeSend, FrameShapes) {
  for (const tShapeCase& c : shape_cases) {
    SCOPED_TRACE(c.name);
    // A fresh node per case, so each case's fast-packet counter starts at 0.
    zel::tScopedManualClock clock;
    tTestNode t(own);
    t.Start(clock);
    tN2kMsg msg = Message(c.pgn, c.len);
    msg.Priority = c.priority;  // bit 7 asks for a single frame
    ASSERT_TRUE(t.node.SendMsg(msg));
    ASSERT_EQ(t.port->Sent().size(), c.frames.size());
    for (size_t i = 0; i < c.frames.size(); ++i) {
      const tFrame& f = t.port->Sent()[i];
      EXPECT_EQ(f.Pgn(), c.pgn);
      EXPECT_EQ(f.Fields().source, own);
      // Priority 0x83 is expected on the bus as 3.
      EXPECT_EQ(f.Fields().priority, c.priority & 7);
      EXPECT_EQ(std::vector<uint8_t>(f.data.begin(), f.data.begin() + f.len), c.frames[i]) << "frame " << i;
    }
  }
}

TEST(NodeSend, FastPacketSequenceCounterIsSharedAndIncrements) {
  zel::tScopedManualClock clock;
  tTestNode t(own);
  // Zero-terminated list of PGNs; both PGNs sent below are named in it.
  static constexpr uint32_t transmit[] = {129029, 129038, 0};
  t.node.SetTransmitMessages(transmit);
  t.Start(clock);
  for (int send = 0; send < 9; ++send) {
    t.port->ClearSent();
    ASSERT_TRUE(t.node.SendMsg(Message(129029, 43)));
    ASSERT_EQ(t.port->Sent().size(), 7u);
    // The counter wraps after 7: the ninth send, send 8, is back at counter 0, so data[0] of its
    // frame 6 is 0x06.
    for (int n = 0; n < 7; ++n) EXPECT_EQ(t.port->Sent()[n].data[0], ((send % 8) << 5) | n) << send;
  }
  t.port->ClearSent();
  ASSERT_TRUE(t.node.SendMsg(Message(129038, 20)));
  EXPECT_EQ(t.port->Sent()[0].data[0], 0);  // another PGN has its own counter
}

// A bridging device sends PGNs its transmit list never named: each still
// counts on its own, so no two consecutive transfers of a PGN share a counter.
TEST(NodeSend, EveryPGNSentHasItsOwnSequenceCounter) {
  zel::tScopedManualClock clock;
  tTestNode t(own);
  static constexpr uint32_t transmit[] = {129029, 127250, 0};
  t.node.SetTransmitMessages(transmit);
  t.Start(clock);
  // 129038, 129039, 129284 and 129794 are not in the transmit list, yet each keeps its own
  // counter. For example, 129038 goes 0, 1, 2 across its three sends, whatever is sent in between.
  const struct {
    uint32_t pgn;
    int counter;
  } sends[] = {{129029, 0}, {129038, 0}, {129039, 0}, {129284, 0}, {129039, 1},
               {129029, 1}, {129794, 0}, {129038, 1}, {129284, 1}, {129038, 2}};
  for (const auto& s : sends) {
    t.port->ClearSent();
    // 10 bytes exceed one frame, so each send here is a fast packet with its counter in data[0].
    ASSERT_TRUE(t.node.SendMsg(Message(s.pgn, 10)));
    EXPECT_EQ(t.port->Sent()[0].data[0] >> 5, s.counter) << s.pgn;
  }
}

TEST(NodeSend, AddressingRules) {
  struct tCase {
    const char* name;
    tN2kMsg msg;
    // Device index passed to SendMsg; -1 sends with the message's own Source.
    int device;
    bool sent;
    uint8_t source;
    uint8_t destination;
  };
  tN2kMsg keeps_source = Message(127250, 8);
  keeps_source.Source = 0x31;
  // PGNs with a non-zero low byte are broadcast-only. 127250 goes to 0xFF whatever destination it
  // holds, and 59905 with a destination is refused. 59904 has a zero low byte and is sent to its
  // destination. PGN 0, a destination equal to the node's own address, and device 1, out of range
  // here, are all refused.
  const tCase cases[] = {
      {"broadcast", Message(127250, 8), 0, true, own, 0xFF},
      {"low byte forces broadcast", Message(127250, 8, 0x42), 0, true, own, 0xFF},
      {"addressed", Message(59904, 3, 0x42), 0, true, own, 0x42},
      {"addressed PGN with low byte", Message(59905, 3, 0x42), 0, false, 0, 0},
      {"PGN 0", Message(0, 3), 0, false, 0, 0},
      {"own address", Message(59904, 3, own), 0, false, 0, 0},
      {"device out of range", Message(127250, 8), 1, false, 0, 0},
      {"negative device keeps the source", keeps_source, -1, true, 0x31, 0xFF},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.name);
    zel::tScopedManualClock clock;
    tTestNode t(own);
    t.Start(clock);
    // The return value and the port must agree: a refused message puts nothing on the bus.
    EXPECT_EQ(t.node.SendMsg(c.msg, c.device), c.sent);
    ASSERT_EQ(t.port->Sent().size(), c.sent ? 1u : 0u);
    if (!c.sent) continue;
    EXPECT_EQ(t.port->Sent()[0].Fields().source, c.source);
    EXPECT_EQ(t.port->Sent()[0].Fields().destination, c.destination);
  }
}

TEST(NodeSend, OnlyAddressClaimWhileClaimingOrWithoutAddress) {
  zel::tScopedManualClock clock;
  tTestNode t(own);
  // Open without Start, so the claim timing can be stepped by hand.
  ASSERT_TRUE(t.node.Open());
  clock.Advance(std::chrono::milliseconds(N2kOpenClaimDelay) - 1ms);
  EXPECT_FALSE(t.node.SendMsg(Message(127250, 8)));  // the claims are still waiting
  clock.Advance(1ms);
  // At N2kOpenClaimDelay the claim goes out on this pass. For the next 250ms only address-claim
  // frames (PGN 60928) may be sent.
  t.node.ParseMessages();
  clock.Advance(249ms);
  EXPECT_FALSE(t.node.SendMsg(Message(127250, 8)));
  EXPECT_TRUE(t.node.SendMsg(Message(60928, 8)));
  clock.Advance(1ms);
  EXPECT_TRUE(t.node.SendMsg(Message(127250, 8)));

  // With source 252 the node is again limited to PGN 60928.
  t.node.SetN2kSource(252);
  EXPECT_FALSE(t.node.SendMsg(Message(127250, 8)));
  EXPECT_TRUE(t.node.SendMsg(Message(60928, 8)));
}

TEST(NodeSend, ListenOnlyNeverSends) {
  zel::tScopedManualClock clock;
  tTestNode t(own);
  t.node.SetMode(N2km_ListenOnly, own);
  ASSERT_TRUE(t.node.Open());
  EXPECT_FALSE(t.node.SendMsg(Message(127250, 8)));
  EXPECT_TRUE(t.port->Sent().empty());
}

TEST(NodeSendRing, RefusedWritesAreQueuedAndKeepTheirOrder) {
  zel::tScopedManualClock clock;
  tTestNode t(own);
  t.Start(clock);
  // While the port refuses, SendMsg still returns true and the frame goes to the ring; the refused
  // writes raise can_bus_error_count.
  t.port->Refuse(true);
  for (int i = 0; i < 3; ++i) {
    tN2kMsg msg = Message(127250, 1);
    msg.Data[0] = static_cast<uint8_t>(i);
    EXPECT_TRUE(t.node.SendMsg(msg));
  }
  EXPECT_EQ(t.node.QueuedFrameCount(), 3);
  EXPECT_GE(t.node.can_bus_error_count, 3u);

  t.port->Refuse(false);
  tN2kMsg last = Message(127250, 1);
  last.Data[0] = 3;
  EXPECT_TRUE(t.node.SendMsg(last));  // goes behind the queued ones
  ASSERT_EQ(t.port->Sent().size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(t.port->Sent()[i].data[0], i);
  // A successful write resets the error count.
  EXPECT_EQ(t.node.can_bus_error_count, 0u);
  EXPECT_EQ(t.node.QueuedFrameCount(), 0);
}

TEST(NodeSendRing, HoldsOneFrameLessThanItsSlotsThenLosesFrames) {
  zel::tScopedManualClock clock;
  tTestNode t(own);
  t.Start(clock);
  t.port->Refuse(true);
  // A ring of CANFRAMEBUFSIZE slots takes CANFRAMEBUFSIZE - 1 frames before SendMsg fails. Each
  // frame carries its index in data[0] and data[1], low byte first, so order is checked past 255.
  for (int i = 0; i < CANFRAMEBUFSIZE - 1; ++i) {
    tN2kMsg msg = Message(127250, 2);
    msg.Data[0] = static_cast<uint8_t>(i);
    msg.Data[1] = static_cast<uint8_t>(i >> 8);
    ASSERT_TRUE(t.node.SendMsg(msg)) << i;
  }
  EXPECT_FALSE(t.node.SendMsg(Message(127250, 2)));
  EXPECT_EQ(t.node.QueuedFrameCount(), CANFRAMEBUFSIZE - 1);

  t.port->Refuse(false);
  t.node.ParseMessages();  // the receive loop drains the ring first
  ASSERT_EQ(t.port->Sent().size(), static_cast<size_t>(CANFRAMEBUFSIZE - 1));
  for (int i = 0; i < CANFRAMEBUFSIZE - 1; ++i) ASSERT_EQ(t.port->Sent()[i].data[0] | t.port->Sent()[i].data[1] << 8, i);
}

struct tTapRecord {
  uint32_t id;
  uint8_t len;
};

TEST(NodeTap, LocalSideSeesEveryFrameReadOrWrittenEvenFailedWrites) {
  zel::tScopedManualClock clock;
  // local_side installs the tap; bridge_side, used in the next test, does not.
  tTestNode t(own, local_side);
  t.Start(clock);  // before the tap: the address claim is not counted
  std::vector<tTapRecord> tapped;
  t.node.RawFrameTap = [&](uint32_t id, uint8_t len, const uint8_t*) { tapped.push_back({id, len}); };
  int led = 0;
  t.node.ActivityLed = [&] { ++led; };

  t.Feed(MakeFrame(127250, 0x05, 0xFF, {1, 2, 3, 4, 5, 6, 7, 8}));
  t.Pump();
  ASSERT_EQ(tapped.size(), 1u);
  EXPECT_EQ(tapped[0].id, MakeFrame(127250, 0x05, 0xFF, {}).id);  // extended flag masked

  ASSERT_TRUE(t.node.SendMsg(Message(127250, 8)));
  t.port->Refuse(true);
  // The refused write is still tapped with priority 6 from Message, but it does not count on the
  // LED.
  ASSERT_TRUE(t.node.SendMsg(Message(127251, 5)));
  ASSERT_EQ(tapped.size(), 3u);
  EXPECT_EQ(tapped[2].id, n2k::EncodeCANId(6, 127251, own, 0xFF));
  EXPECT_EQ(tapped[2].len, 5);
  EXPECT_EQ(led, 2);  // one read, one successful write
}

TEST(NodeTap, BridgeSideHasNoTap) {
  zel::tScopedManualClock clock;
  tTestNode t(own, bridge_side);
  // The tap is set before Start and stays silent for the claim, a read and a write, while the read
  // frame is still delivered.
  int tapped = 0;
  t.node.RawFrameTap = [&](uint32_t, uint8_t, const uint8_t*) { ++tapped; };
  t.Start(clock);
  t.Feed(MakeFrame(127250, 0x05, 0xFF, {1, 2, 3, 4, 5, 6, 7, 8}));
  t.Pump();
  ASSERT_TRUE(t.node.SendMsg(Message(127250, 8)));
  EXPECT_EQ(t.received.size(), 1u);
  EXPECT_EQ(tapped, 0);
}

TEST(NodeOneNet, BypassesTheCanPort) {
  zel::tScopedManualClock clock;
  tTestNode t(own, bridge_side);
  // With is_OneNet set, CANSendFrame refuses and ParseMessages leaves the port's frames unread.
  t.node.is_OneNet = true;
  t.Start(clock);
  t.Feed(MakeFrame(127250, 0x05, 0xFF, {1}));
  uint8_t buf[8] = {};
  EXPECT_FALSE(t.node.CANSendFrame(0x1234, 1, buf));

  // Without the OneNet side installed the node only queues.
  EXPECT_TRUE(t.node.SendMsg(Message(127250, 8)));
  t.node.ParseMessages();
  EXPECT_TRUE(t.port->Sent().empty());
  EXPECT_TRUE(t.received.empty());
  EXPECT_EQ(t.port->Unread(), 1u);

  std::vector<uint32_t> transmitted;
  int parsed = 0;
  t.node.OneNetTransmit = [&](const tN2kMsg& msg) { transmitted.push_back(msg.PGN); };
  t.node.OneNetParse = [&] { ++parsed; };
  // A 43-byte message reaches OneNetTransmit whole, in one call rather than seven frames, and one
  // ParseMessages calls OneNetParse once.
  EXPECT_TRUE(t.node.SendMsg(Message(129029, 43)));
  t.node.ParseMessages();
  EXPECT_EQ(transmitted, std::vector<uint32_t>{129029});
  EXPECT_EQ(parsed, 1);
  EXPECT_EQ(t.port->Unread(), 1u);
}

TEST(NodeSetup, PortNameIsCut) {
  tGateway_NMEA2000 node;
  EXPECT_STREQ(node.GetCANPort(), "vcan1");
  node.SetCANPort("can0");
  EXPECT_STREQ(node.GetCANPort(), "can0");
  const std::string longer(60, 'x');
  node.SetCANPort(longer.c_str());
  // Names are cut to 49 characters; the default is vcan1.
  EXPECT_EQ(std::string(node.GetCANPort()), longer.substr(0, 49));
}

}  // namespace
