#include "bridge/side/bus_stats.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/n2k/node_fake_bus.h"

namespace {

using namespace std::chrono_literals;
using node_test::tTestNode;

constexpr uint8_t Compass = 35;
constexpr uint8_t Wind = 36;

std::vector<uint32_t> PGNs(const tBusStats& stats, uint8_t source) {
  const auto pgns = stats.SourcePGNs(source);
  return {pgns.begin(), pgns.end()};
}

// A known replay through the node's receive path: every frame counted once,
// by source, with the PGN of its id (an addressed one without its destination).
TEST(BusStats, CountsAReplayThroughTheNode) {
  zel::tScopedManualClock clock;
  tTestNode t(0x22);
  t.Start(clock);
  const std::vector<uint8_t> eight = {1, 2, 3, 4, 5, 6, 7, 8};
  for (int i = 0; i < 5; ++i) t.Feed(MakeFrame(127250, Compass, 0xFF, eight, 2));
  for (int i = 0; i < 3; ++i) t.Feed(MakeFrame(129025, Compass, 0xFF, eight, 2));
  for (int i = 0; i < 2; ++i) t.Feed(MakeFrame(130306, Wind, 0xFF, eight, 2));
  t.Feed(MakeFrame(59904, Wind, Compass, {0x00, 0xEE, 0x00}, 6));
  t.Pump();

  const tBusStats& stats = t.node.Stats;
  EXPECT_EQ(stats.RxFrames(), 11u);
  EXPECT_EQ(stats.SourceFrames(Compass), 8u);
  EXPECT_EQ(stats.SourceFrames(Wind), 3u);
  EXPECT_EQ(stats.SourceFrames(0x22), 0u);
  EXPECT_EQ(PGNs(stats, Compass), (std::vector<uint32_t>{127250, 129025}));
  EXPECT_EQ(PGNs(stats, Wind), (std::vector<uint32_t>{130306, 59904}));
  // The claim the node sent at start.
  const uint64_t written = t.port->SentCount();
  ASSERT_GT(written, 0u);
  EXPECT_EQ(stats.TxFrames(), written);

  // Everything above fell in the first second.
  clock.Advance(1s);
  t.node.ParseMessages();
  const tBusStats::tRates second = stats.Rates(1);
  EXPECT_DOUBLE_EQ(second.rx_fps, 11);
  EXPECT_DOUBLE_EQ(second.tx_fps, static_cast<double>(written));
  // 10 frames of 8 bytes, one of 3, and the claims of 8.
  EXPECT_DOUBLE_EQ(second.load_percent, (10 * 131 + 91 + 131 * static_cast<double>(written)) / 2500);
  EXPECT_DOUBLE_EQ(stats.SourceFps(Compass, 1), 8);

  // A refused write is an error, not a frame; sent once the port takes it again.
  t.port->Refuse(true);
  t.node.SendMsg(node_test::Message(130311, 8));
  EXPECT_EQ(stats.SendErrors(), 1u);
  EXPECT_EQ(stats.TxFrames(), written);
  t.port->Refuse(false);
  t.node.ParseMessages();
  EXPECT_EQ(stats.TxFrames(), written + 1);
  EXPECT_EQ(stats.SendErrors(), 1u);
}

// Load worked by hand: 67 + 8 * length bits a frame, of 250 000 bits a second.
TEST(BusStats, LoadFromFrameLengths) {
  struct tCase {
    int rx;
    uint8_t rx_len;
    int tx;
    uint8_t tx_len;
    double load;
  };
  const tCase cases[] = {
      {10, 8, 0, 0, 0.524},    // 10 * 131 = 1310 bits
      {100, 0, 0, 0, 2.68},    // 100 * 67
      {4, 3, 2, 8, 0.2504},    // 4 * 91 + 2 * 131 = 626
      {1, 15, 0, 0, 0.0524},   // a bad length code is at most 8 bytes on the wire
      {1900, 8, 0, 0, 99.56},  // a full bus
  };
  for (const tCase& c : cases) {
    zel::tScopedManualClock clock;
    tBusStats stats;
    stats.Roll(zel::SteadyNow());
    for (int i = 0; i < c.rx; ++i) stats.CountReceived(0x09F10123, c.rx_len);
    for (int i = 0; i < c.tx; ++i) stats.CountSent(c.tx_len);
    clock.Advance(1s);
    stats.Roll(zel::SteadyNow());
    EXPECT_NEAR(stats.Rates(1).load_percent, c.load, 1e-9) << c.rx << " x " << int(c.rx_len);
    EXPECT_NEAR(stats.Rates(60).load_percent, c.load, 1e-9);
  }
}

// The last completed second and the average over up to 60 of them.
TEST(BusStats, SecondsRollOnTheGatewayClock) {
  zel::tScopedManualClock clock;
  tBusStats stats;
  auto roll_to = [&](std::chrono::milliseconds step) {
    clock.Advance(step);
    stats.Roll(zel::SteadyNow());
  };
  auto count = [&](int n) {
    for (int i = 0; i < n; ++i) stats.CountReceived(0x09F10105, 8);
  };
  stats.Roll(zel::SteadyNow());
  count(30);
  roll_to(999ms);  // still the first second
  EXPECT_DOUBLE_EQ(stats.Rates(1).rx_fps, 0);
  count(30);
  roll_to(1ms);
  EXPECT_DOUBLE_EQ(stats.Rates(1).rx_fps, 60);
  EXPECT_DOUBLE_EQ(stats.Rates(60).rx_fps, 60);  // one second so far
  EXPECT_DOUBLE_EQ(stats.SourceFps(5, 60), 60);

  roll_to(1500ms);  // second 1 silent and done; second 2 half gone
  EXPECT_DOUBLE_EQ(stats.Rates(1).rx_fps, 0);
  EXPECT_DOUBLE_EQ(stats.Rates(60).rx_fps, 30);
  count(6);
  roll_to(500ms);
  EXPECT_DOUBLE_EQ(stats.Rates(1).rx_fps, 6);
  EXPECT_DOUBLE_EQ(stats.Rates(60).rx_fps, 22);

  roll_to(57s);  // 60 completed seconds: the first is the oldest kept
  EXPECT_DOUBLE_EQ(stats.Rates(60).rx_fps, 66.0 / 60);
  roll_to(1s);
  EXPECT_DOUBLE_EQ(stats.Rates(60).rx_fps, 6.0 / 60);
  EXPECT_DOUBLE_EQ(stats.SourceFps(5, 60), 6.0 / 60);

  roll_to(1000s);  // a silence longer than the window leaves nothing behind
  EXPECT_DOUBLE_EQ(stats.Rates(60).rx_fps, 0);
  count(3);
  roll_to(1s);
  EXPECT_DOUBLE_EQ(stats.Rates(1).rx_fps, 3);
  EXPECT_DOUBLE_EQ(stats.Rates(60).rx_fps, 3.0 / 60);
  EXPECT_EQ(stats.RxFrames(), 69u);
  EXPECT_EQ(stats.SourceFrames(5), 69u);
}

TEST(BusStats, ListsAtMost64PGNsASource) {
  tBusStats stats;
  for (uint32_t pf = 0; pf < 70; ++pf) stats.CountReceived(((0x1F000 + pf) << 8) | 7, 8);
  stats.CountReceived((0x1F000 << 8) | 7, 8);  // seen before
  EXPECT_EQ(stats.SourceFrames(7), 71u);
  const auto pgns = stats.SourcePGNs(7);
  ASSERT_EQ(pgns.size(), tBusStats::Max_Source_PGNs);
  EXPECT_EQ(pgns.front(), 0x1F000u);
  EXPECT_EQ(pgns.back(), 0x1F000u + 63);
}

}  // namespace
