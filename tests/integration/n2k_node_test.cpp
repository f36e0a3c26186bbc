// The gateway on the emulated primary bus with simulated devices: it claims
// its address, answers a display's request and learns every device.
#include <gtest/gtest.h>
#include <signal.h>

#include <nlohmann/json.hpp>
#include <set>

#include "command/interprocess_client.h"
#include "tests/support/gateway_process.h"
#include "tests/support/wait_until.h"

using namespace std::chrono_literals;

namespace {

// Collects the "modelid" of each device in the reply's JSON items. Items that are not JSON, do not
// parse or are not arrays are skipped, and a device without the field adds an empty string.
std::set<std::string> ModelIds(const tInterprocessReply& reply) {
  std::set<std::string> models;
  for (const auto& item : reply.items) {
    if (item.kind != tReplyItem::tKind::Json) continue;
    // With exceptions off, bad text gives a discarded value instead of throwing, and the array
    // check below then skips it.
    const auto document = nlohmann::json::parse(item.value, nullptr, false);
    if (!document.is_array()) continue;
    for (const auto& device : document) models.insert(device.value("modelid", ""));
  }
  return models;
}

// Keys are kept in reply order, so the status comparisons check order as well as which keys
// appear.
std::vector<std::string> PairKeys(const tInterprocessReply& reply) {
  std::vector<std::string> keys;
  for (const auto& item : reply.items) {
    if (item.kind == tReplyItem::tKind::Pair) keys.push_back(item.key);
  }
  return keys;
}

// The search resumes one character past each match, so overlapping matches count: "aaa" holds "aa"
// twice.
size_t CountOf(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

}  // namespace

TEST(N2kNode, GatewayLearnsSimulatedDevicesAndAnswersRequests) {
  tGatewayProcess gateway;
  gateway.Start();
  tChildProcess simulator;
  // The simulator and dump get the gateway's environment so they use the same emulated bus.
  simulator.Start(ZEL_N2KSIM_BIN, {"--bus", "vcan0", "--all", "--duration", "60", "--quiet"}, gateway.Environment());
  tChildProcess dump;
  dump.Start(ZEL_ZELCAN_BIN, {"dump", "vcan0", "--timeout", "60"}, gateway.Environment());

  tInterprocessClient client;
  ASSERT_TRUE(client.Connect(gateway.Port(), 10s));
  ASSERT_TRUE(gateway.WaitForOutput("N2K:  Waiting for START command\n", 10s));
  client.Send("START", "", 5s);
  ASSERT_TRUE(gateway.WaitForOutput("N2K:  Starting service loop\n", 10s));
  const std::string start = gateway.Stdout();
  EXPECT_NE(start.find("N2K:  Using vcan0 for primary CAN port\n"), std::string::npos);
  EXPECT_NE(start.find("N2K:  Secondary CAN not available - using vcan1 for N2K Bridge\n"), std::string::npos);

  // The gateway claims address 0 with its NAME (manufacturer 2046 in bits 21-31).
  ASSERT_TRUE(dump.WaitForOutput(" vcan0 18EEFF00#", 10s));

  // The first status report carries the whole identity, the second only the error count and
  // the receive figures.
  const auto first = client.Send("STATUS", "0", 5s);
  // The reply must exist and be acknowledged before it is dereferenced below.
  ASSERT_TRUE(first && first->ack);
  EXPECT_EQ(PairKeys(*first),
            (std::vector<std::string>{"source", "devinstance", "sysinstance", "install1", "install2", "werrcount",
                                      "slotshigh", "xferdropped"}));
  // This indexes all items, not only pairs, so it is the install1 value only while no other kind
  // of item comes before the pairs.
  EXPECT_EQ(first->items[3].value, "Mounted behind the chart table");
  const auto second = client.Send("STATUS", "0", 5s);
  ASSERT_TRUE(second && second->ack);
  EXPECT_EQ(PairKeys(*second), (std::vector<std::string>{"werrcount", "slotshigh", "xferdropped"}));

  const std::set<std::string> expected = {"ZEL-GW2",          "ZEL Sim GNSS",   "ZEL Sim Compass",
                                          "ZEL Sim Wind",     "ZEL Sim Depth",  "ZEL Sim Engine",
                                          "ZEL Sim Tank",     "ZEL Sim Temperature", "ZEL Sim Battery"};
  std::set<std::string> learnt;
  // Polls DEVICES up to 60 times, 500 ms apart, so about 30 seconds. It stops early once the
  // learnt set equals the expected one; otherwise the check below reports the difference.
  for (int i = 0; i < 60 && learnt != expected; ++i) {
    std::this_thread::sleep_for(500ms);
    const auto devices = client.Send("DEVICES", "0", 5s);
    ASSERT_TRUE(devices && devices->ack);
    learnt = ModelIds(*devices);
  }
  EXPECT_EQ(learnt, expected);

  // A display asks the gateway (address 0) for its product information.
  tChildProcess display;
  display.Start(ZEL_ZELCAN_BIN, {"send", "vcan0", "18EA0019#14F001"}, gateway.Environment());
  EXPECT_EQ(display.WaitForExit(10s), 0);
  EXPECT_TRUE(dump.WaitForOutput(" vcan0 19F01400#", 10s)) << "no product information from the gateway";

  // Re-claim: the loop goes quiet on the bus for ten seconds, then the claim is sent again.
  const size_t claims_before = CountOf(dump.Stdout(), " vcan0 18EEFF00#");
  const auto reclaim_start = std::chrono::steady_clock::now();
  const auto reclaim = client.Send("RECLAIM", "", 30s);
  ASSERT_TRUE(reclaim && reclaim->ack);
  // The reply must take at least 9 seconds, which leaves a margin under the ten-second quiet
  // period.
  EXPECT_GE(std::chrono::steady_clock::now() - reclaim_start, 9s);
  EXPECT_TRUE(WaitUntil([&] { return CountOf(dump.Stdout(), " vcan0 18EEFF00#") > claims_before; }, 5s));
  // Exactly one more, so a claim sent twice also fails.
  EXPECT_EQ(CountOf(dump.Stdout(), " vcan0 18EEFF00#"), claims_before + 1);

  // EXIT only needs some reply, not an acknowledgement.
  EXPECT_TRUE(client.Send("EXIT", "", 5s).has_value());
  EXPECT_EQ(gateway.WaitForExit(10s), 0);
  // Both tools were started with 60-second limits; SIGTERM ends them now.
  simulator.Signal(SIGTERM);
  dump.Signal(SIGTERM);
  EXPECT_EQ(simulator.WaitForExit(10s), 0);
}
