/*
 * Exercises the node's transport-protocol sessions over the fake bus. These include answering RTS
 * with CTS or a busy abort, and assembling BAM and RTS/CTS transfers addressed to the node or
 * passing between other nodes. They also include dropping aborted, broken and oversized sessions,
 * and sending the node's own messages by paced BAM or by RTS/CTS with timeouts and a send queue.
 * Helpers build the 8-byte connection-management payloads, and Dt cuts numbered data frames from a
 * payload. Each fixture test shares one started node and manual clock; the last test connects two
 * nodes and pumps both until neither has unread frames.
 */
#include <gtest/gtest.h>

#include <vector>

#include "node_fake_bus.h"

using namespace node_test;

namespace {

constexpr uint8_t own = 0x22;
constexpr uint8_t peer = 0x05;
constexpr uint32_t tp_pgn = 126720;

// Control byte, four parameter bytes, then the PGN in three bytes, low byte first.
std::vector<uint8_t> Cm(uint8_t control, int a, int b, uint8_t c, uint8_t d, uint32_t pgn) {
  return {control, static_cast<uint8_t>(a), static_cast<uint8_t>(b), c, d, static_cast<uint8_t>(pgn),
          static_cast<uint8_t>(pgn >> 8), static_cast<uint8_t>(pgn >> 16)};
}
// Size low byte, then high byte, packet count, then 0xFF; 150 bytes in 22 packets gives 150, 0,
// 22, 0xFF.
std::vector<uint8_t> Announce(uint8_t control, int size, int packets, uint32_t pgn = tp_pgn) {
  return Cm(control, size & 0xFF, size >> 8, static_cast<uint8_t>(packets), 0xFF, pgn);
}
// packets is how many data frames the sender may send now; next is the sequence number to start
// from.
std::vector<uint8_t> Cts(int packets, int next, uint32_t pgn = tp_pgn) {
  return Cm(TP_CM_CTS, packets, next, 0xFF, 0xFF, pgn);
}
std::vector<uint8_t> Ack(int size, int packets, uint32_t pgn = tp_pgn) { return Announce(TP_CM_ACK, size, packets, pgn); }
// The reason goes in byte 1 and the rest is 0xFF.
std::vector<uint8_t> Abort(int reason, uint32_t pgn = tp_pgn) { return Cm(TP_CM_Abort, reason, 0xFF, 0xFF, 0xFF, pgn); }

std::vector<uint8_t> Bytes(int len) {
  std::vector<uint8_t> out;
  // Bytes are i*7 + 1, wrapping past 255, so a frame taken from the wrong offset carries different
  // values.
  for (int i = 0; i < len; ++i) out.push_back(static_cast<uint8_t>(i * 7 + 1));
  return out;
}

// Data frame `seq` (from 1) of `payload`, padded with 0xFF.
tFrame Dt(uint8_t source, uint8_t destination, int seq, const std::vector<uint8_t>& payload) {
  // Data frame seq carries payload bytes (seq - 1)*7 to seq*7 - 1: frame 3 of 20 bytes holds bytes
  // 14 to 19 and one 0xFF.
  std::vector<uint8_t> bytes = {static_cast<uint8_t>(seq)};
  for (size_t i = (seq - 1) * 7; bytes.size() < 8; ++i) bytes.push_back(i < payload.size() ? payload[i] : 0xFF);
  // Data frames go at priority 6.
  return MakeFrame(TP_DT, source, destination, bytes, 6);
}

std::vector<uint8_t> Data(const tFrame& f) { return {f.data.begin(), f.data.begin() + f.len}; }

tN2kMsg TPMessage(int len, uint8_t destination) {
  tN2kMsg msg;
  // Priority 6 and source 0; in the two-node test the receiver still sees the sender's address.
  msg.Init(6, tp_pgn, 0, destination);
  for (uint8_t b : Bytes(len)) msg.AddByte(b);
  // Marks the message for the transport protocol, so SendMsg opens a session instead of sending a
  // fast packet.
  msg.SetIsTPMessage(true);
  return msg;
}

struct tTransportFixture : ::testing::Test {
  void SetUp() override { t.Start(clock); }
  zel::tScopedManualClock clock;
  tTestNode t{own};
};

using NodeTransport = tTransportFixture;

TEST_F(NodeTransport, RtsForUsIsAnsweredByCtsOrRefusedBusy) {
  struct tCase {
    const char* name;
    int size;
    int packets;
    std::vector<uint8_t> reply;
  };
  // Sizes above 223, size 0, and packet counts other than ceil(size/7) get a busy abort: 150 bytes
  // need 22 packets, so 30 and 21 are refused. An accepted RTS gets a CTS for at most 5 packets
  // starting at 1, and 8 bytes in 2 packets get Cts(2, 1). Every case comes from the same peer to
  // the same node.
  const tCase cases[] = {
      {"300 bytes", 300, 43, Abort(TP_CM_AbortBusy)},
      {"more packets than the size needs", 150, 30, Abort(TP_CM_AbortBusy)},
      {"fewer packets than the size needs", 150, 21, Abort(TP_CM_AbortBusy)},
      {"empty", 0, 0, Abort(TP_CM_AbortBusy)},
      {"one byte too many", 224, 32, Abort(TP_CM_AbortBusy)},
      {"largest", 223, 32, Cts(5, 1)},
      {"150 bytes", 150, 22, Cts(5, 1)},
      {"two packets", 8, 2, Cts(2, 1)},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.name);
    t.port->ClearSent();
    t.Feed(MakeFrame(TP_CM, peer, own, Announce(TP_CM_RTS, c.size, c.packets), 7));
    t.Pump();
    ASSERT_EQ(t.port->Sent().size(), 1u);
    const tFrame& reply = t.port->Sent()[0];
    EXPECT_EQ(reply.Pgn(), TP_CM);
    EXPECT_EQ(reply.Fields().source, own);
    EXPECT_EQ(reply.Fields().destination, peer);
    EXPECT_EQ(Data(reply), c.reply);
  }
}

TEST_F(NodeTransport, NoFreeSlotRefusesRts) {
  for (uint8_t source = 1; source <= N2kReceiveSlots; ++source) {
    // Each BAM from a new source takes a receive slot, until the loop has filled them all.
    t.Feed(MakeFrame(TP_CM, source, 0xFF, Announce(TP_CM_BAM, 20, 3), 7));
  }
  // peer + 10 is a source holding no slot.
  t.Feed(MakeFrame(TP_CM, peer + 10, own, Announce(TP_CM_RTS, 20, 3), 7));
  t.Pump();
  ASSERT_EQ(t.port->Sent().size(), 1u);
  EXPECT_EQ(Data(t.port->Sent()[0]), Abort(TP_CM_AbortBusy));
}

TEST_F(NodeTransport, BamIsAssembledSilentlyAndDispatchedAfterItsLastFrame) {
  const auto payload = Bytes(150);
  t.Feed(MakeFrame(TP_CM, peer, 0xFF, Announce(TP_CM_BAM, 150, 22), 7));
  for (int seq = 1; seq <= 21; ++seq) t.Feed(Dt(peer, 0xFF, seq, payload));
  t.Pump();
  // After 21 of 22 data frames nothing is delivered, and the BAM draws no answer.
  EXPECT_TRUE(t.received.empty());
  t.Feed(Dt(peer, 0xFF, 22, payload));
  t.Pump();
  ASSERT_EQ(t.received.size(), 1u);
  EXPECT_EQ(t.received[0].PGN, tp_pgn);
  EXPECT_EQ(t.received[0].Source, peer);
  EXPECT_EQ(t.received[0].Destination, 0xFF);
  EXPECT_TRUE(t.received[0].TPMessage);
  EXPECT_EQ(Payload(t.received[0]), payload);
  EXPECT_TRUE(t.port->Sent().empty());
}

// A session either end aborts is never delivered, ours or between others.
TEST_F(NodeTransport, AbortedSessionIsNeverDelivered) {
  const auto payload = Bytes(20);
  const struct {
    const char* name;
    uint8_t sender, receiver, aborter;
  } cases[] = {{"sender aborts ours", peer, own, peer},
               {"sender aborts between others", 0x30, 0x31, 0x30},
               {"receiver aborts between others", 0x30, 0x31, 0x31}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    t.received.clear();
    t.Feed(MakeFrame(TP_CM, c.sender, c.receiver, Announce(TP_CM_RTS, 20, 3), 7));
    t.Feed(Dt(c.sender, c.receiver, 1, payload));
    t.Feed(Dt(c.sender, c.receiver, 2, payload));
    // The abort goes from the aborting side to the other side. Data frame 3 after it would
    // otherwise complete the 20-byte, 3-packet session.
    const uint8_t other = c.aborter == c.sender ? c.receiver : c.sender;
    t.Feed(MakeFrame(TP_CM, c.aborter, other, Abort(TP_CM_AbortTimeout), 7));
    t.Feed(Dt(c.sender, c.receiver, 3, payload));
    t.Pump();
    EXPECT_TRUE(t.received.empty());
  }
}

// The largest message a node holds crosses by broadcast; a larger one is
// told on the console, not dropped in silence. Either keeps its priority.
TEST_F(NodeTransport, BroadcastSizesAndPriority) {
  const auto payload = Bytes(223);
  // 223 bytes in 32 packets at priority 3; the assembled message keeps priority 3.
  t.Feed(MakeFrame(TP_CM, peer, 0xFF, Announce(TP_CM_BAM, 223, 32), 3));
  for (int seq = 1; seq <= 32; ++seq) t.Feed(Dt(peer, 0xFF, seq, payload));
  t.Pump();
  ASSERT_EQ(t.received.size(), 1u);
  EXPECT_EQ(Payload(t.received[0]), payload);
  EXPECT_EQ(t.received[0].Priority, 3);

  testing::internal::CaptureStdout();
  // A 300-byte BAM is refused with the expected console line, in which source 5 is printed in
  // decimal.
  t.Feed(MakeFrame(TP_CM, peer, 0xFF, Announce(TP_CM_BAM, 300, 43), 7));
  t.Pump();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "N2K:  Transport message of 300 bytes (PGN 126720 from 5) is larger than 223 - ignored (1 since last told)\n");
  EXPECT_EQ(t.received.size(), 1u);
}

TEST_F(NodeTransport, BadAnnouncementsAndSessionsNotForUsAreNeverAnswered) {
  struct tCase {
    const char* name;
    tFrame announce;
    int size;
    bool dispatched;
  };
  // The BAM announcing 9 packets for 20 bytes, which need 3, is dropped. An RTS session between
  // peer and 0x30 is assembled by the listening node and dispatched only when its size is allowed.
  // No case may make the node send anything.
  const tCase cases[] = {
      {"BAM of 300 bytes", MakeFrame(TP_CM, peer, 0xFF, Announce(TP_CM_BAM, 300, 43), 7), 300, false},
      {"BAM with too many packets", MakeFrame(TP_CM, peer, 0xFF, Announce(TP_CM_BAM, 20, 9), 7), 20, false},
      {"RTS to another node", MakeFrame(TP_CM, peer, 0x30, Announce(TP_CM_RTS, 20, 3), 7), 20, true},
      {"RTS to another node, too big", MakeFrame(TP_CM, peer, 0x30, Announce(TP_CM_RTS, 300, 43), 7), 300,
       false},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.name);
    t.received.clear();
    const auto payload = Bytes(c.size);
    t.Feed(c.announce);
    // (size + 6) / 7 is the packet count: 20 bytes take 3 frames and 300 take 43.
    for (int seq = 1; seq <= (c.size + 6) / 7; ++seq) t.Feed(Dt(peer, c.announce.Fields().destination, seq, payload));
    t.Pump();
    EXPECT_EQ(t.received.size(), c.dispatched ? 1u : 0u);
    EXPECT_TRUE(t.port->Sent().empty());
  }
}

TEST_F(NodeTransport, SequenceErrorAbortsOnlyOurOwnConnection) {
  const auto payload = Bytes(50);
  t.Feed(MakeFrame(TP_CM, peer, own, Announce(TP_CM_RTS, 50, 8), 7));
  t.Feed(Dt(peer, own, 1, payload));
  // Skipping data frame 2 in the node's own session makes it send, after its CTS(5, 1), an abort
  // carrying TP_CM_AbortTimeout.
  t.Feed(Dt(peer, own, 3, payload));
  t.Pump();
  ASSERT_EQ(t.port->Sent().size(), 2u);
  EXPECT_EQ(Data(t.port->Sent()[0]), Cts(5, 1));
  EXPECT_EQ(Data(t.port->Sent()[1]), Abort(TP_CM_AbortTimeout));

  t.port->ClearSent();
  // The same gap in a broadcast draws no abort, and the remaining frames do not complete it.
  t.Feed(MakeFrame(TP_CM, peer, 0xFF, Announce(TP_CM_BAM, 50, 8), 7));
  t.Feed(Dt(peer, 0xFF, 1, payload));
  t.Feed(Dt(peer, 0xFF, 3, payload));
  for (int seq = 4; seq <= 8; ++seq) t.Feed(Dt(peer, 0xFF, seq, payload));
  t.Pump();
  EXPECT_TRUE(t.port->Sent().empty());
  EXPECT_TRUE(t.received.empty());
}

TEST_F(NodeTransport, InterleavedBroadcastsFromManySources) {
  const auto payload = Bytes(40);
  for (uint8_t source = 1; source <= N2kReceiveSlots; ++source) {
    t.Feed(MakeFrame(TP_CM, source, 0xFF, Announce(TP_CM_BAM, 40, 6), 7));
  }
  for (int seq = 1; seq <= 6; ++seq) {
    // Data frames go round the sources in reverse order, so each slot must be found by source
    // rather than by arrival order.
    for (uint8_t source = N2kReceiveSlots; source >= 1; --source) t.Feed(Dt(source, 0xFF, seq, payload));
  }
  t.Pump();
  ASSERT_EQ(t.received.size(), N2kReceiveSlots);
  for (const tN2kMsg& msg : t.received) EXPECT_EQ(Payload(msg), payload);
}

TEST_F(NodeTransport, BroadcastSendPacesDataFramesEvery50ms) {
  const tN2kMsg msg = TPMessage(20, 0xFF);
  ASSERT_TRUE(t.node.SendMsg(msg));
  ASSERT_EQ(t.port->Sent().size(), 1u);
  EXPECT_EQ(t.port->Sent()[0].Fields().destination, 0xFF);
  // The BAM goes out at once on SendMsg; data frames follow only from ParseMessages.
  EXPECT_EQ(Data(t.port->Sent()[0]), Announce(TP_CM_BAM, 20, 3));
  for (int seq = 1; seq <= 3; ++seq) {
    // Each data frame is due 50ms after the previous frame: at 49ms nothing new is sent, and at
    // 50ms the next frame is.
    clock.Advance(49ms);
    t.node.ParseMessages();
    EXPECT_EQ(t.port->Sent().size(), static_cast<size_t>(seq));
    clock.Advance(1ms);
    t.node.ParseMessages();
    ASSERT_EQ(t.port->Sent().size(), static_cast<size_t>(seq + 1));
    EXPECT_EQ(t.port->Sent().back(), Dt(own, 0xFF, seq, Bytes(20)));
  }
  EXPECT_TRUE(t.node.SendMsg(msg));  // the session has ended
}

// Sessions of one device follow each other: a message given while one is
// sent waits its turn; a full queue drops its oldest and says so.
TEST_F(NodeTransport, MessagesWaitForTheSessionInProgress) {
  // Byte 1 of a TP_CM frame is the low byte of the announced size, which is the whole size for
  // these messages under 256 bytes.
  const auto announced = [&] {
    std::vector<int> sizes;
    for (const tFrame& f : t.port->Sent()) {
      if (f.Pgn() == TP_CM) sizes.push_back(f.data[1]);
    }
    return sizes;
  };
  testing::internal::CaptureStdout();
  // The first message starts a session at once and the rest wait. TP_SendQueueLength + 1 messages
  // are left waiting for a queue of TP_SendQueueLength, so the oldest waiting one, length 11, is
  // dropped and reported.
  for (int len = 10; len < 10 + 2 + TP_SendQueueLength; ++len) ASSERT_TRUE(t.node.SendMsg(TPMessage(len, 0xFF)));
  // 200 passes of 50ms give the queued sessions time to finish.
  for (int pass = 0; pass < 200; ++pass) {
    clock.Advance(50ms);
    t.node.ParseMessages();
  }
  const std::string console = testing::internal::GetCapturedStdout();
  std::vector<int> expected = {10};  // 11 was the oldest waiting when the queue overflowed
  for (int len = 12; len < 10 + 2 + TP_SendQueueLength; ++len) expected.push_back(len);
  EXPECT_EQ(announced(), expected);
  EXPECT_NE(console.find("N2K:  Transport message PGN 126720 to 255 not sent (transport queue full)"),
            std::string::npos)
      << console;
  // Every announced session was sent whole.
  size_t data_frames = 0;
  for (const tFrame& f : t.port->Sent()) data_frames += f.Pgn() == TP_DT;
  size_t needed = 0;
  // Each announced session takes ceil(len/7) data frames, and the total must match, so no
  // announced session was cut short.
  for (int len : expected) needed += static_cast<size_t>((len + 6) / 7);
  EXPECT_EQ(data_frames, needed);
}

TEST_F(NodeTransport, ConnectionWithoutAnswerIsAbandonedAfter100ms) {
  const tN2kMsg msg = TPMessage(20, 0x30);
  ASSERT_TRUE(t.node.SendMsg(msg));
  EXPECT_EQ(Data(t.port->Sent()[0]), Announce(TP_CM_RTS, 20, 3));
  // At 99ms the RTS still waits for a CTS. At 100ms without one the session is dropped, and a new
  // session may start.
  clock.Advance(99ms);
  t.node.ParseMessages();
  clock.Advance(1ms);
  t.node.ParseMessages();
  EXPECT_EQ(t.port->Sent().size(), 1u);  // dropped without a word
  EXPECT_TRUE(t.node.SendMsg(msg));
}

TEST_F(NodeTransport, CtsFromAnotherNodeOrForAnotherPgnDoesNotDriveOurSession) {
  ASSERT_TRUE(t.node.SendMsg(TPMessage(20, 0x30)));
  // A CTS from 0x31, which the session was not opened with, is ignored: no data frame goes out.
  t.Feed(MakeFrame(TP_CM, 0x31, own, Cts(3, 1), 7));
  t.Pump();
  EXPECT_EQ(t.port->Sent().size(), 1u);
  t.Feed(MakeFrame(TP_CM, 0x30, own, Cts(3, 1, 130323), 7));  // wrong PGN ends the session
  t.Pump();
  EXPECT_EQ(t.port->Sent().size(), 1u);
  EXPECT_TRUE(t.node.SendMsg(TPMessage(20, 0x30)));
}

TEST_F(NodeTransport, AbortFromTheReceiverEndsOurSession) {
  ASSERT_TRUE(t.node.SendMsg(TPMessage(20, 0x30)));
  // A busy abort from the receiver 0x30 ends the session, so a second SendMsg to 0x30 is accepted.
  t.Feed(MakeFrame(TP_CM, 0x30, own, Abort(TP_CM_AbortBusy), 7));
  t.Pump();
  EXPECT_TRUE(t.node.SendMsg(TPMessage(20, 0x30)));
}

TEST(NodeTransportSession, RtsCtsBetweenTwoNodesBothWays) {
  zel::tScopedManualClock clock;
  tTestNode a(0x10);
  tTestNode b(0x20);
  Connect(a, b);
  a.Start(clock);
  b.Start(clock);
  const auto run = [&] {
    // Pumps both nodes at least once, then while either port has unread frames, capped at 100
    // rounds.
    for (int i = 0; i < 100 && (i == 0 || a.port->Unread() > 0 || b.port->Unread() > 0); ++i) {
      a.node.ParseMessages();
      b.node.ParseMessages();
    }
  };
  struct tWay {
    tTestNode& from;
    tTestNode& to;
  };
  for (tWay way : {tWay{a, b}, tWay{b, a}}) {
    const uint8_t from = way.from.node.GetN2kSource();
    way.from.port->ClearSent();
    way.to.port->ClearSent();
    // 110 bytes need 16 packets.
    const tN2kMsg msg = TPMessage(110, way.to.node.GetN2kSource());
    ASSERT_TRUE(way.from.node.SendMsg(msg));
    run();

    ASSERT_EQ(way.to.received.size(), 1u);
    const tN2kMsg& got = way.to.received[0];
    EXPECT_EQ(got.Source, from);
    EXPECT_TRUE(got.TPMessage);
    EXPECT_EQ(Payload(got), Bytes(110));

    std::vector<std::vector<uint8_t>> answers;
    for (const tFrame& f : way.to.port->Sent()) answers.push_back(Data(f));
    // The receiver grants 5 packets at a time from sequences 1, 6 and 11, then the 1 left at 16,
    // and acknowledges 110 bytes in 16 packets.
    const std::vector<std::vector<uint8_t>> expected = {Cts(5, 1), Cts(5, 6), Cts(5, 11), Cts(1, 16), Ack(110, 16)};
    EXPECT_EQ(answers, expected);
    EXPECT_EQ(way.from.port->Sent().size(), 17u);  // RTS and 16 data frames
    EXPECT_TRUE(way.from.node.SendMsg(msg));     // the ack ended the session
    way.to.received.clear();
    // Another 100ms of clock and pumping run before the direction swaps; anything delivered then
    // is cleared.
    clock.Advance(100ms);
    run();
    way.to.received.clear();
  }
}

}  // namespace
