// Traffic of simulated devices on the primary bus crosses to the secondary
// bus as the sample filter allows, sent from the gateway's own address there.
#include <gtest/gtest.h>
#include <signal.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "command/interprocess_client.h"
#include "tests/support/gateway_process.h"
#include "tests/support/stream_client.h"

using namespace std::chrono_literals;

TEST(Bridging, SimulatedTrafficReachesTheSecondaryBus) {
  tGatewayProcess gateway;
  gateway.Start();
  tChildProcess simulator;
  simulator.Start(ZEL_N2KSIM_BIN, {"--bus", "vcan0", "--device", "compass", "--device", "tank", "--duration", "60",
                                   "--quiet"},
                  gateway.Environment());
  tChildProcess secondary;
  secondary.Start(ZEL_ZELCAN_BIN, {"dump", "vcan1", "--timeout", "60"}, gateway.Environment());

  tInterprocessClient client;
  ASSERT_TRUE(ConnectAndStart(gateway, client));

  // 127250 (heading) and 127505 (fluid level) from the gateway's address 0 on the secondary bus.
  EXPECT_TRUE(secondary.WaitForOutput(" vcan1 09F11200#", 20s));
  EXPECT_TRUE(secondary.WaitForOutput(" vcan1 19F21100#", 20s));

  // Everything on the secondary bus comes from the gateway: bridged messages
  // take its address, and the devices' own claims and requests stay behind.
  std::istringstream lines(secondary.Stdout());
  for (std::string line; std::getline(lines, line);) {
    const size_t hash = line.find('#');
    ASSERT_NE(hash, std::string::npos) << line;
    EXPECT_EQ(line.substr(hash - 2, 2), "00") << line;
  }

  const auto report = client.Send("PGNS", "1", 5s);
  ASSERT_TRUE(report && report->ack && !report->items.empty());
  const auto records = nlohmann::json::parse(report->items.back().value, nullptr, false);
  ASSERT_TRUE(records.is_array());
  bool heading_bridged = false;
  for (const auto& record : records) {
    if (record.value("pgn", "") == "127250") heading_bridged = record.value("osource", "") != "255";
  }
  EXPECT_TRUE(heading_bridged) << records.dump();

  EXPECT_TRUE(client.Send("FILTER", "", 5s).value_or(tInterprocessReply{}).ack);
  EXPECT_TRUE(gateway.WaitForOutput("N2K:  SmartFilter settings updated\n", 5s));
  EXPECT_TRUE(client.Send("EXIT", "", 5s).has_value());
  EXPECT_EQ(gateway.WaitForExit(10s), 0);
  simulator.Signal(SIGTERM);
  secondary.Signal(SIGTERM);
}

// A device rule blocking the compass's heading: it reaches neither the
// secondary bus nor the message clients, while the tank's level still does
// and the raw clients still see every primary frame.
TEST(Bridging, BlockedPgnStaysOffTheOtherBusAndTheMessageClients) {
  tGatewayProcess gateway;
  gateway.Start();
  tChildProcess simulator;
  simulator.Start(ZEL_N2KSIM_BIN, {"--bus", "vcan0", "--device", "compass@30", "--device", "tank@31", "--duration",
                                   "60", "--quiet"},
                  gateway.Environment());
  tInterprocessClient client;
  ASSERT_TRUE(ConnectAndStart(gateway, client));

  // The compass's unique number, once the gateway has heard its claim.
  std::string unique;
  for (int i = 0; i < 100 && unique.empty(); ++i) {
    const auto reply = client.Send("DEVICES", "0", 5s);
    const auto rows = reply && !reply->items.empty() ? nlohmann::json::parse(reply->items.back().value, nullptr, false)
                                                     : nlohmann::json();
    for (const auto& row : rows.is_array() ? rows : nlohmann::json::array()) {
      if (row.value("source", "") == "30") unique = row.value("unique", "");
    }
    if (unique.empty()) std::this_thread::sleep_for(100ms);
  }
  ASSERT_FALSE(unique.empty());

  std::string config = gateway.Home().Read("ZELConfig.xml");
  const std::string rule = "<devices><id>" + unique + "</id><setting>allow</setting><pgns><pgn>127250</pgn>"
                           "<setting>block</setting><fpx>000000000000</fpx><devid>" + unique +
                           "</devid></pgns></devices>";
  config.replace(config.find("<setting></setting>"), 19, "<setting></setting>" + rule);
  gateway.Home().Write("ZELConfig.xml", config);
  ASSERT_TRUE(client.Send("FILTER", "", 5s).value_or(tInterprocessReply{}).ack);

  tChildProcess secondary;
  secondary.Start(ZEL_ZELCAN_BIN, {"dump", "vcan1", "--timeout", "60"}, gateway.Environment());
  tStreamClient log(gateway.LogPort()), ascii(gateway.AsciiRawPort());
  ASSERT_TRUE(log.Connected() && ascii.Connected());
  // Two tank periods: levels cross, headings (ten a second) do not.
  EXPECT_TRUE(secondary.WaitForOutput(" vcan1 19F21100#", 10s));
  ASSERT_TRUE(log.Contains(" 127505 ", 10s));
  ASSERT_TRUE(log.Contains(" 127505 ", 3s) && secondary.WaitForOutput(" vcan1 19F21100#", 6s, secondary.Stdout().size()));
  EXPECT_EQ(secondary.Stdout().find(" vcan1 09F112"), std::string::npos);
  EXPECT_EQ(log.Received().find(" 127250 "), std::string::npos);
  EXPECT_TRUE(ascii.Contains(" R 09F1121E ", 5s));  // raw clients see the bus as it is

  client.Send("EXIT", "", 5s);
  EXPECT_EQ(gateway.WaitForExit(10s), 0);
  simulator.Signal(SIGTERM);
  secondary.Signal(SIGTERM);
}
