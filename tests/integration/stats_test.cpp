// STATS over the command port of a running gateway: both sides, a simulated
// compass counted on the primary side and bridged out on the secondary.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <thread>

#include "command/interprocess_client.h"
#include "tests/support/gateway_process.h"
#include "tests/support/stream_client.h"

using namespace std::chrono_literals;

namespace {

// Returns a pointer into `side`, so it is valid only while that JSON document is unchanged. It
// returns null when the side has no "sources" array or no row whose "source" equals the address.
const nlohmann::json* FindSource(const nlohmann::json& side, int source) {
  if (!side.contains("sources")) return nullptr;
  for (const auto& row : side["sources"]) {
    if (row["source"] == source) return &row;
  }
  return nullptr;
}

}  // namespace

TEST(Stats, ReportsBothSidesAndTheSourcesHeard) {
  tGatewayProcess gateway;
  gateway.Start();
  tChildProcess simulator;
  simulator.Start(ZEL_N2KSIM_BIN, {"--bus", "vcan0", "--device", "compass@30", "--duration", "60", "--quiet"},
                  gateway.Environment());
  tInterprocessClient client;
  ASSERT_TRUE(ConnectAndStart(gateway, client));
  tStreamClient raw(gateway.AsciiRawPort());
  ASSERT_TRUE(raw.Connected());

  // Until a whole second of the compass's headings has been counted.
  nlohmann::json stats;
  const nlohmann::json* compass = nullptr;
  // Polls up to 100 times, 200 ms apart (about 20 s plus reply time), until the compass at address
  // 30 has a positive one-second rate on the primary side and the secondary side is transmitting.
  // The last reply stays in `stats` for the checks below.
  for (int i = 0; i < 100; ++i) {
    const auto reply = client.Send("STATS", "", 5s);
    ASSERT_TRUE(reply && reply->ack && reply->items.size() == 1);
    // The parse does not throw on bad text. It yields a discarded value instead, which is_object
    // rejects, and the raw reply is then printed.
    stats = nlohmann::json::parse(reply->items[0].value, nullptr, false);
    ASSERT_TRUE(stats.is_object()) << reply->items[0].value;
    // Assigning `stats` replaces the document the previous pointer pointed into, so `compass` is
    // looked up again on every pass.
    compass = FindSource(stats["sides"][0], 30);
    if (compass && (*compass)["fps_1s"] > 0 && stats["sides"][1]["tx_fps_1s"] > 0) break;
    std::this_thread::sleep_for(200ms);
  }
  // Only the compass row is required to exit the loop this way. If the loop ran out while the
  // rates were still zero, the value checks below report it.
  ASSERT_NE(compass, nullptr) << stats.dump();
  EXPECT_GT(stats["uptime_s"], 0.0);

  ASSERT_EQ(stats["sides"].size(), 2u);
  const auto& primary = stats["sides"][0];
  const auto& secondary = stats["sides"][1];
  EXPECT_EQ(primary["side"], "primary");
  EXPECT_EQ(primary["port"], "vcan0");
  EXPECT_EQ(secondary["side"], "secondary");
  for (const auto& side : stats["sides"]) {
    for (const char* key : {"rx_frames", "tx_frames", "rx_fps_1s", "rx_fps_60s", "tx_fps_1s", "tx_fps_60s", "load_1s",
                            "load_60s", "send_errors", "transfers_dropped"}) {
      EXPECT_TRUE(side[key].is_number()) << key << " " << side.dump();
    }
    EXPECT_EQ(side["send_errors"], 0);
  }
  // The side's counter covers frames from every source, so it can be no smaller than the compass's
  // own count.
  EXPECT_GE(primary["rx_frames"], (*compass)["rx_frames"]);
  EXPECT_GT(primary["rx_fps_1s"], 0.0);
  EXPECT_GT(primary["load_1s"], 0.0);
  EXPECT_GT(primary["tx_frames"], 0);  // its own claim at least
  const auto& pgns = (*compass)["pgns"];
  EXPECT_NE(std::find(pgns.begin(), pgns.end(), 127250), pgns.end()) << pgns.dump();
  // The headings leave on the secondary bus.
  EXPECT_GT(secondary["tx_fps_1s"], 0.0) << secondary.dump();
  EXPECT_EQ(stats["streams"]["clients"], 1);
  EXPECT_EQ(stats["streams"]["dropped_records"], 0);

  // EXIT is sent before the simulator is stopped, and the gateway must then exit with status 0
  // within 10 s.
  client.Send("EXIT", "", 5s);
  EXPECT_EQ(gateway.WaitForExit(10s), 0);
  simulator.Signal(SIGTERM);
}
