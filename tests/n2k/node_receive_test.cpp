/*
 * Drives incoming CAN frames through the node under test and checks what it delivers: fast-packet
 * reassembly, rejection of damaged or oversized transfers, the limit on frames per pass,
 * receive-slot exhaustion and reclaim, and the order in which message handlers run. Frames are
 * built with FastPacket or MakeFrame, queued on the fake bus with Feed, and processed by Pump or
 * ParseMessages. Every delivered message is appended to t.received. The fixture starts the node on
 * a manual clock, so slot ages move only when a test calls Advance. Looping tests share one node
 * and only clear t.received, so whatever a case leaves in the receive slots is still there for the
 * next case.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "node_fake_bus.h"

using namespace node_test;

namespace {

constexpr uint8_t own = 0x22;

// The frames a fast-packet sender puts on the bus for `payload`.
std::vector<tFrame> FastPacket(uint32_t pgn, uint8_t source, const std::vector<uint8_t>& payload, uint8_t sequence = 0) {
  // Frame 0 carries the sequence byte, the total length and 6 payload bytes. Each later frame
  // carries the sequence byte and 7 more, and the last frame is padded with 0xFF. A 43-byte
  // payload thus puts 6 + 5*7 = 41 bytes in frames 0 to 5 and the last 2 in frame 6, seven frames
  // in all.
  std::vector<tFrame> frames;
  size_t at = 0;
  // The n == 0 test keeps at least one frame, so an empty payload still yields a first frame
  // announcing length 0.
  for (int n = 0; at < payload.size() || n == 0; ++n) {
    // The sequence counter sits in the top three bits and the frame number in the low five;
    // sequence 2, frame 3 gives 0x43.
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(sequence << 5 | n)};
    if (n == 0) bytes.push_back(static_cast<uint8_t>(payload.size()));
    while (bytes.size() < 8) bytes.push_back(at < payload.size() ? payload[at++] : 0xFF);
    // Broadcast to 0xFF at priority 3, which the assembled message is expected to keep.
    frames.push_back(MakeFrame(pgn, source, 0xFF, bytes, 3));
  }
  return frames;
}

// Counting bytes first, first+1 and so on; the cast wraps past 255.
std::vector<uint8_t> Bytes(int len, uint8_t first = 1) {
  std::vector<uint8_t> out;
  for (int i = 0; i < len; ++i) out.push_back(static_cast<uint8_t>(first + i));
  return out;
}

struct tReceiveFixture : ::testing::Test {
  void SetUp() override { t.Start(clock); }
  // Queues every frame before a single Pump, so the node sees them back to back.
  void FeedAll(const std::vector<tFrame>& frames) {
    for (const tFrame& f : frames) t.Feed(f);
    t.Pump();
  }
  zel::tScopedManualClock clock;
  tTestNode t{own};
};

using NodeReceive = tReceiveFixture;

TEST_F(NodeReceive, FastPacketIsAssembled) {
  const auto payload = Bytes(43);
  FeedAll(FastPacket(129029, 0x05, payload));
  ASSERT_EQ(t.received.size(), 1u);
  const tN2kMsg& msg = t.received[0];
  EXPECT_EQ(msg.PGN, 129029u);
  EXPECT_EQ(msg.Source, 0x05);
  EXPECT_EQ(msg.Priority, 3);
  // An assembled fast packet is not flagged as a transport message.
  EXPECT_FALSE(msg.TPMessage);
  EXPECT_EQ(Payload(msg), payload);
}

TEST_F(NodeReceive, DamagedFastPacketsAreDropped) {
  struct tCase {
    const char* name;
    std::vector<int> order;  // frames of a 43-byte message, as they arrive
    int sequence_change_at = -1;
  };
  const tCase cases[] = {
      {"frames 0, 1, 3", {0, 1, 3, 4, 5, 6}},
      {"repeated frame", {0, 1, 1, 2, 3, 4, 5, 6}},
      {"reordered", {0, 2, 1, 3, 4, 5, 6}},
      {"no first frame", {1, 2, 3, 4, 5, 6}},
      {"sequence counter changes", {0, 1, 2, 3, 4, 5, 6}, 3},
  };
  // Sequence 2 is used so that flipping bit 5 turns the counter into 3 without touching the frame
  // number.
  const auto frames = FastPacket(129029, 0x05, Bytes(43), 2);
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.name);
    t.received.clear();
    for (size_t i = 0; i < c.order.size(); ++i) {
      tFrame f = frames[c.order[i]];
      // From arrival position sequence_change_at onward the counter bit is flipped, so the
      // transfer starts under counter 2 and continues under 3.
      if (c.sequence_change_at >= 0 && static_cast<int>(i) >= c.sequence_change_at) f.data[0] ^= 0x20;
      t.Feed(f);
    }
    t.Pump();
    EXPECT_TRUE(t.received.empty());
  }
  FeedAll(frames);  // nothing stays stuck
  EXPECT_EQ(t.received.size(), 1u);
}

TEST_F(NodeReceive, FastPacketLengthAbove223IsDropped) {
  // 223 bytes fill exactly 6 + 31*7 bytes, 32 frames; only the announced length in byte 1 of frame
  // 0 is changed.
  auto frames = FastPacket(129029, 0x05, Bytes(223));
  ASSERT_EQ(frames.size(), 32u);
  frames[0].data[1] = 224;
  FeedAll(frames);
  EXPECT_TRUE(t.received.empty());
  frames[0].data[1] = 223;
  FeedAll(frames);
  ASSERT_EQ(t.received.size(), 1u);
  EXPECT_EQ(t.received[0].DataLen, 223);
}

TEST_F(NodeReceive, InterleavedFastPacketsFromTwoSources) {
  const auto a = FastPacket(129029, 0x05, Bytes(43, 1));
  // b has 30 bytes in five frames against a's seven, so b completes on its fifth frame while a
  // still lacks two, and b is delivered first.
  const auto b = FastPacket(129029, 0x06, Bytes(30, 100), 5);
  for (size_t i = 0; i < a.size(); ++i) {
    t.Feed(a[i]);
    if (i < b.size()) t.Feed(b[i]);
  }
  t.Pump();
  ASSERT_EQ(t.received.size(), 2u);
  EXPECT_EQ(t.received[0].Source, 0x06);
  EXPECT_EQ(Payload(t.received[0]), Bytes(30, 100));
  EXPECT_EQ(t.received[1].Source, 0x05);
  EXPECT_EQ(Payload(t.received[1]), Bytes(43, 1));
}

TEST_F(NodeReceive, BadLengthCodeIsDroppedAndTheLoopGoesOn) {
  int tapped = 0;
  // The tap is expected to fire once for the two frames fed, and only the frame from 0x06 is
  // delivered, so the frame with length 15 is discarded without stopping the loop.
  t.node.RawFrameTap = [&](uint32_t, uint8_t, const uint8_t*) { ++tapped; };
  tFrame bad = MakeFrame(127250, 0x05, 0xFF, Bytes(8));
  bad.len = 15;
  t.Feed(bad);
  t.Feed(MakeFrame(127250, 0x06, 0xFF, Bytes(8)));
  t.Pump();
  ASSERT_EQ(t.received.size(), 1u);
  EXPECT_EQ(t.received[0].Source, 0x06);
  EXPECT_EQ(tapped, 1);
}

TEST_F(NodeReceive, AtMostTwentyFramesPerPass) {
  // 25 single-frame messages from distinct sources wait on the port; one ParseMessages is expected
  // to take 20 and leave 5 for the next call.
  for (int i = 0; i < 25; ++i) t.Feed(MakeFrame(127250, static_cast<uint8_t>(i), 0xFF, Bytes(8)));
  t.node.ParseMessages();
  EXPECT_EQ(t.received.size(), 20u);
  EXPECT_EQ(t.port->Unread(), 5u);
  t.node.ParseMessages();
  EXPECT_EQ(t.received.size(), 25u);
}

TEST_F(NodeReceive, StalledSlotIsReclaimedAfter100ms) {
  // Only the first frame of each transfer is fed, so every receive slot is held by an unfinished
  // transfer from its own source.
  for (uint8_t source = 1; source <= N2kReceiveSlots; ++source) t.Feed(FastPacket(129029, source, Bytes(43))[0]);
  t.Pump();
  const tFrame late = MakeFrame(127250, 0x40, 0xFF, Bytes(8));
  // At exactly 100ms the late single-frame message is still lost. One more millisecond lets it
  // take a reclaimed slot, so single-frame messages also need a free slot, and reclaim starts only
  // past 100ms.
  clock.Advance(100ms);
  FeedAll({late});
  EXPECT_TRUE(t.received.empty());  // every slot busy, none old enough
  clock.Advance(1ms);
  FeedAll({late});
  ASSERT_EQ(t.received.size(), 1u);
  EXPECT_EQ(t.received[0].Source, 0x40);
}

TEST_F(NodeReceive, RestartedFastPacketDoesNotHoldTwoSlots) {
  // other has 20 bytes in three frames; frames is the 43-byte, seven-frame transfer from 0x05.
  const auto other = FastPacket(129029, 0x07, Bytes(20));
  const auto frames = FastPacket(129029, 0x05, Bytes(43));
  // The partial message sits behind a slot that becomes free again.
  FeedAll({other[0], frames[0], frames[1], other[1], other[2]});
  ASSERT_EQ(t.received.size(), 1u);
  // Feeding 0x05's frames again from frame 0 restarts its transfer, which must complete.
  FeedAll(frames);
  ASSERT_EQ(t.received.size(), 2u);

  std::vector<tFrame> firsts, rest;
  // After the restart, N2kReceiveSlots transfers from new sources start together. All of them can
  // be assembled only if 0x05 left no slot held.
  for (uint8_t source = 10; source < 10 + N2kReceiveSlots; ++source) {
    const auto f = FastPacket(129029, source, Bytes(43));
    firsts.push_back(f[0]);
    rest.insert(rest.end(), f.begin() + 1, f.end());
  }
  FeedAll(firsts);
  FeedAll(rest);
  EXPECT_EQ(t.received.size(), 2u + N2kReceiveSlots);  // every slot was free
}

// Eight devices starting a position fix in the same instant: every one is
// assembled. Past the last free slot a transfer is dropped, counted and told.
TEST_F(NodeReceive, ConcurrentTransfersUpToTheSlotCount) {
  std::vector<tFrame> firsts, rest;
  for (uint8_t source = 1; source <= 8; ++source) {
    // Each source's payload starts at its own address, so a mix-up of slots shows as a wrong
    // payload.
    const auto f = FastPacket(129029, source, Bytes(43, source));
    firsts.push_back(f[0]);
    rest.insert(rest.end(), f.begin() + 1, f.end());
  }
  FeedAll(firsts);
  FeedAll(rest);
  ASSERT_EQ(t.received.size(), 8u);
  for (const tN2kMsg& msg : t.received) EXPECT_EQ(Payload(msg), Bytes(43, msg.Source));
  EXPECT_EQ(t.node.ReceiveSlotsHighWater(), 8);
  EXPECT_EQ(t.node.TransfersDropped(), 0u);

  // Fills every slot again with unfinished transfers from sources 20 and up.
  for (uint8_t source = 20; source < 20 + N2kReceiveSlots; ++source) t.Feed(FastPacket(129029, source, Bytes(43))[0]);
  t.Pump();
  testing::internal::CaptureStdout();
  // A fast-packet start from 0x70 and a single frame from 0x71 both find no free slot, and both
  // count as dropped. The expected console line names the fast-packet one, with 0x70 printed as
  // 112.
  FeedAll({FastPacket(129038, 0x70, Bytes(28))[0], MakeFrame(127250, 0x71, 0xFF, Bytes(8))});
  const std::string console = testing::internal::GetCapturedStdout();
  EXPECT_EQ(t.node.TransfersDropped(), 2u);
  EXPECT_EQ(t.node.ReceiveSlotsHighWater(), N2kReceiveSlots);
  EXPECT_EQ(console, "N2K:  Every receive slot in use: 1 transfer(s) dropped (PGN 129038 from 112), 1 in all\n");
}

// Appends "name:PGN" to a shared log each time it handles a message. The log is held by reference
// and must outlive the handler.
class tRecordingHandler : public tMsgHandler {
 public:
  tRecordingHandler(uint32_t pgn, std::string name, std::vector<std::string>& log, tNMEA2000* node)
      : tMsgHandler(pgn, node), name_(std::move(name)), log_(log) {}
  void HandleMsg(const tN2kMsg& msg) override { log_.push_back(name_ + ":" + std::to_string(msg.PGN)); }

 private:
  std::string name_;
  std::vector<std::string>& log_;
};

TEST_F(NodeReceive, HandlersRunPlainThenCatchAllThenByPgn) {
  std::vector<std::string> log;
  t.node.SetMsgHandler([&](const tN2kMsg& msg) { log.push_back("plain:" + std::to_string(msg.PGN)); });
  tRecordingHandler later(127251, "rate", log, &t.node);
  tRecordingHandler heading(127250, "heading", log, &t.node);
  // PGN 0 registers a catch-all that sees every message.
  tRecordingHandler all(0, "all", log, &t.node);
  {
    // Destroyed before any frame arrives, so its name must not appear in the log.
    tRecordingHandler gone(127250, "gone", log, &t.node);
  }
  FeedAll({MakeFrame(127250, 0x05, 0xFF, Bytes(8)), MakeFrame(60928, 0x05, 0xFF, Bytes(8))});
  // 60928 has no PGN handler, so its dispatch ends after the catch-all; the 127251 handler never
  // fires.
  const std::vector<std::string> expected = {"plain:127250", "all:127250", "heading:127250", "plain:60928",
                                             "all:60928"};
  EXPECT_EQ(log, expected);
}

TEST_F(NodeReceive, DetachedHandlerStaysQuietUnlessFedByHand) {
  std::vector<std::string> log;
  tRecordingHandler fed(0, "fed", log, &t.node);
  tRecordingHandler off(0, "off", log, &t.node);
  // Both handlers are silenced, but ZEL_DetachMsgHandler keeps the handler's node pointer while
  // DetachMsgHandler clears it to nullptr.
  t.node.ZEL_DetachMsgHandler(&fed);
  t.node.DetachMsgHandler(&off);
  FeedAll({MakeFrame(127250, 0x05, 0xFF, Bytes(8))});
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(fed.GetNMEA2000(), &t.node);
  EXPECT_EQ(off.GetNMEA2000(), nullptr);
}

}  // namespace
