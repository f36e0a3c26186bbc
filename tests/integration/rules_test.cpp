// The rule engine end to end in the real gateway: the sample rule set with the
// simulated MCU behind the sample slots, plus rules of the test's own on a
// tank sender that zelcan plays on the emulated primary bus. One gateway run:
// the alert pair on the bus when the tank crosses its limit, the sample's
// charger relay following the battery through mcusim, VARS, SETVAR and a
// reload that keeps counters and timers.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "bridge/msglog_format.h"
#include "command/interprocess_client.h"
#include "n2k/pgn_alert.h"
#include "tests/support/gateway_process.h"
#include "tests/support/mcusim_process.h"
#include "tests/support/stream_client.h"

using namespace std::chrono_literals;

namespace {

constexpr auto Patience = 15s;

// The battery on slot9 (TP 8) swings through both of the sample charger's
// limits every 8 s; the bilge pump rests, the tank is half full.
constexpr const char* Scenario =
    "tp 1 resistive const 135\n"
    "tp 3 switch const 0\n"
    "tp 8 voltage wave 11.8 13.2 4\n";

// A second tank (instance 1) whose sender claims address 0x23 with unique
// number 703710, and the test's rules on it: an alert below 20 %, and a
// counter to keep across a reload.
constexpr const char* Sender_Claim = "18EEFF23#DEBCEA7C009696C0";  // NAME 0xC096'9600'7CEA'BCDE
constexpr const char* Test_Values =
    "<tank2><type>busvalue</type><pgn>127505</pgn><devid>703710</devid><fpx>000000000001</fpx>"
    "<tag>P0</tag><offset>8</offset><nbits>16</nbits><dtype>sint</dtype><scale>0.004</scale></tank2>"
    "<tank2_low><type>limit</type><sourcename>tank2</sourcename><max>20</max></tank2_low>"
    "<trips><type>user</type><uservar>counter</uservar></trips>";
constexpr const char* Test_Actions =
    "<tank2_alarm><name>tank2_low</name><condition>change</condition><actiontype>alertmsg</actiontype>"
    "<atype>5</atype><alertdesc>Tank low</alertdesc><location>Bow tank</location><resend>0</resend>"
    "<fullcode>1A0B0C0D0E</fullcode></tank2_alarm>";
constexpr uint16_t Test_Alert_ID = 0x0D0E;

// 127505 from 0x23: tank instance 1 with fluid type 0, the level in 0.004 %, 0.2 m3.
std::string TankLevel(double percent) {
  char frame[40];
  const auto raw = static_cast<uint16_t>(percent / 0.004 + 0.5);
  std::snprintf(frame, sizeof frame, "19F21123#01%02X%02XD0070000FF", raw & 0xFF, raw >> 8);
  return frame;
}

struct RulesEndToEnd : testing::Test {
  void SetUp() override {
    std::string config = gateway.Home().Read("ZELConfig.xml");
    const size_t values = config.find("</values>");
    const size_t actions = config.find("</actions>");
    ASSERT_TRUE(values != std::string::npos && actions != std::string::npos) << "the sample has no rule set";
    config.insert(actions, Test_Actions);
    config.insert(values, Test_Values);
    gateway.Home().Write("ZELConfig.xml", config);

    simulator.Dir().Write("scenario", Scenario);
    ASSERT_TRUE(simulator.Start({"--scenario", simulator.Dir().File("scenario"), "--cycle-ms", "50"}));
    gateway.Start(simulator.GatewayEnvironment());
    ASSERT_TRUE(ConnectAndStart(gateway, client)) << gateway.Stdout();
  }
  void TearDown() override {
    client.Send("EXIT", "", 5s);
    EXPECT_EQ(gateway.WaitForExit(10s), 0);
    simulator.Signal(SIGTERM);
    simulator.WaitForExit(10s);
  }

  bool Send(const std::vector<std::string>& frames) {
    std::vector<std::string> args{"send", "vcan0"};
    args.insert(args.end(), frames.begin(), frames.end());
    tChildProcess zelcan;
    zelcan.Start(ZEL_ZELCAN_BIN, args, gateway.Environment());
    return zelcan.WaitForExit(10s) == 0;
  }

  nlohmann::json Vars() {
    const auto reply = client.Send("VARS", "", 5s);
    if (!reply || !reply->ack || reply->items.size() != 1) return {};
    return nlohmann::json::parse(reply->items[0].value, nullptr, false);
  }

  tMcuSimProcess simulator;
  tGatewayProcess gateway{true, tGatewayProcess::tSampleSlots::kept};
  tInterprocessClient client;
};

// The alert ID of a 126983 or 126985.
std::optional<uint16_t> AlertID(const tN2kMsg& msg) {
  tN2kAlert alert;
  uint8_t language;
  char text[256];
  size_t description_size = sizeof text, location_size = sizeof text;
  if (ZEL_ParseN2kPGN126983(msg, alert) ||
      ZEL_ParseN2kPGN126985(msg, alert, language, description_size, text, location_size, text))
    return alert.AlertID;
  return std::nullopt;
}

// The next message of `pgn` about the test's alert on the message-log
// stream, from offset `from` on; `from` moves past it.
std::optional<tN2kMsg> NextAlertMessage(tStreamClient& log, size_t& from, uint32_t pgn) {
  std::optional<tN2kMsg> found;
  log.ReadUntil(
      [&](const std::string& received) {
        for (size_t end; (end = received.find('\n', from)) != std::string::npos;) {
          tN2kMsg msg;
          uint64_t ns;
          const bool ours = ParseASCII(std::string_view(received).substr(from, end - from), msg, ns) &&
                            msg.PGN == pgn && AlertID(msg) == Test_Alert_ID;
          from = end + 1;
          if (ours) {
            found = msg;
            return true;
          }
        }
        return false;
      },
      Patience);
  return found;
}

std::optional<tN2kAlert> NextAlert(tStreamClient& log, size_t& from) {
  const auto msg = NextAlertMessage(log, from, 126983);
  tN2kAlert alert;
  if (!msg || !ZEL_ParseN2kPGN126983(*msg, alert)) return std::nullopt;
  return alert;
}

// The first element of a VARS entry ("%f", "U", "E", or "1"/"0" for a condition).
std::string Text(const nlohmann::json& vars, const std::string& name) {
  if (!vars.is_object() || !vars.contains(name) || !vars[name].is_array() || vars[name].empty()) return "(none)";
  return vars[name][0].is_string() ? vars[name][0].get<std::string>() : vars[name][0].dump();
}

}  // namespace

TEST_F(RulesEndToEnd, AlertsRelayValuesAndAReloadThatKeepsCounts) {
  tStreamClient log(gateway.LogPort());
  ASSERT_TRUE(log.Connected());
  const std::string console = gateway.Stdout();
  // What the rule engine says of an item it cannot use.
  for (const char* complaint : {"Unable to add", "Unable to register", "not found", "Unrecognized", "Cannot resolve",
                                "Cannot interpret", "Invalid", "Circular", "no usable field"}) {
    EXPECT_EQ(console.find(complaint), std::string::npos) << complaint << " in:\n" << console;
  }

  // The tank at half: known, and its alert in the normal state.
  ASSERT_TRUE(Send({Sender_Claim}));
  size_t from = 0;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Send({TankLevel(50)}));
  EXPECT_TRUE(gateway.WaitForOutput("N2K:  Attaching variable 'tank2' to PGN 127505\n", Patience));
  std::optional<tN2kAlert> alert = NextAlert(log, from);
  ASSERT_TRUE(alert) << "no alert for the tank's first known state";
  EXPECT_EQ(static_cast<int>(alert->AlertState), 1) << "normal (0 is disabled)";
  EXPECT_EQ(Text(Vars(), "tank2"), "50.000000");

  // Below 20 %: the alert becomes active, with its text.
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(Send({TankLevel(10)}));
  alert = NextAlert(log, from);
  ASSERT_TRUE(alert) << "no alert below the limit";
  EXPECT_EQ(static_cast<int>(alert->AlertState), 2) << "active";
  EXPECT_EQ(alert->AlertType, N2kat_Warning);
  EXPECT_EQ(alert->AlertCategory, N2kac_Technical);
  EXPECT_EQ(alert->AlertSystem, 0x0B);
  EXPECT_EQ(alert->AlertSubSystem, 0x0C);
  // The data source is the gateway: its 64-bit NAME, the unique number in its low 21 bits.
  const size_t unique_at = console.find("side: 0 unique id: ");
  ASSERT_NE(unique_at, std::string::npos);
  const uint32_t unique = static_cast<uint32_t>(std::stoul(console.substr(unique_at + 19)));
  EXPECT_EQ(alert->SourceNetworkID & 0x1FFFFF, unique);
  EXPECT_GT(alert->SourceNetworkID, uint64_t{0x1FFFFF});
  size_t text_from = from;
  const auto text = NextAlertMessage(log, text_from, 126985);
  ASSERT_TRUE(text) << "no alert text";
  tN2kAlert identity;
  uint8_t language;
  char description[64], location[64];
  size_t description_size = sizeof description, location_size = sizeof location;
  ASSERT_TRUE(ZEL_ParseN2kPGN126985(*text, identity, language, description_size, description, location_size, location));
  EXPECT_STREQ(description, "Tank low");
  EXPECT_STREQ(location, "Bow tank");
  EXPECT_EQ(identity.SourceNetworkID, alert->SourceNetworkID);

  // Filled again: normal.
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(Send({TankLevel(60)}));
  alert = NextAlert(log, from);
  ASSERT_TRUE(alert) << "no alert when the tank was filled";
  EXPECT_EQ(static_cast<int>(alert->AlertState), 1) << "normal";

  // The sample's charger relay (slot5, TP 4) follows the battery: on at 12.2 V, off above 12.8 V.
  const auto on = simulator.WaitForOutput("relay TP 4 ON\n", Patience);
  ASSERT_TRUE(on) << simulator.Stdout();
  EXPECT_TRUE(simulator.WaitForOutput("relay TP 4 OFF\n", Patience, *on)) << simulator.Stdout();

  // Counts set from outside survive a reload of the rules.
  auto reply = client.Send("SETVAR", "trips=7", 5s);
  EXPECT_TRUE(reply && reply->ack);
  reply = client.Send("SETVAR", "engine_seconds=7200", 5s);
  EXPECT_TRUE(reply && reply->ack);
  reply = client.Send("SETVAR", "tank2=3", 5s);  // a bus value is not the user's to set
  EXPECT_TRUE(reply && !reply->ack);
  reply = client.Send("RELOADVARS", "", 5s);
  EXPECT_TRUE(reply && reply->ack);
  EXPECT_TRUE(gateway.WaitForOutput("N2K:  Variables settings updated\n", 5s));
  const nlohmann::json vars = Vars();
  ASSERT_TRUE(vars.is_object()) << "VARS gave no document";
  EXPECT_EQ(Text(vars, "trips"), "7.000000") << vars.dump();
  EXPECT_EQ(Text(vars, "engine_seconds"), "7200.000000") << vars.dump();
  EXPECT_EQ(Text(vars, "engine_hours"), "2.000000") << vars.dump();
  // No engine on this bus: its speed and the condition on it are not known.
  EXPECT_EQ(Text(vars, "engine_rpm"), "U") << vars.dump();
  EXPECT_EQ(Text(vars, "engine_running"), "U") << vars.dump();
  EXPECT_EQ(Text(vars, "tank2"), "60.000000") << vars.dump();
  EXPECT_EQ(Text(vars, "tank2_low"), "0") << vars.dump();
}
