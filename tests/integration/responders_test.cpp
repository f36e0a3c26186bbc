// The gateway's responders on the emulated primary bus: the system time a
// device announces reaches DATETIME, and its own group functions answer a
// display that asks for the label or commands a rode reset.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "command/interprocess_client.h"
#include "tests/support/gateway_process.h"
#include "tests/support/wait_until.h"

using namespace std::chrono_literals;

namespace {

// Frames from a display at address 0x19 to the gateway at 0.
constexpr const char* System_Time = "0DF01019#01F0384A88B2FF1A";  // 8 January 2022, 45296.5 s
constexpr const char* Label_Request[] = {"0DED0019#000D000CFC01FFFF", "0DED0019#01FFFFFFFF01FCFF"};
// Windlass 2, rode counter 0: there is no windlass on this gateway.
constexpr const char* Rode_Reset[] = {"0DED0019#200B0109F7010802", "0DED0019#210202060000FFFF"};

bool SendFrames(tGatewayProcess& gateway, std::vector<std::string> frames) {
  frames.insert(frames.begin(), {"send", "vcan0"});
  tChildProcess display;
  display.Start(ZEL_ZELCAN_BIN, frames, gateway.Environment());
  return display.WaitForExit(10s) == 0;
}

}  // namespace

TEST(Responders, SystemTimeLabelAndRodeResetOnThePrimaryBus) {
  tGatewayProcess gateway;
  gateway.Start();
  tInterprocessClient client;
  ASSERT_TRUE(ConnectAndStart(gateway, client));
  tChildProcess dump;
  dump.Start(ZEL_ZELCAN_BIN, {"dump", "vcan0", "--timeout", "60"}, gateway.Environment());
  ASSERT_TRUE(gateway.WaitForOutput("N2K:  Responder added for PGN 126992\n", 10s));

  auto reply = client.Send("DATETIME", "", 5s);
  ASSERT_TRUE(reply);
  EXPECT_FALSE(reply->ack);
  ASSERT_TRUE(SendFrames(gateway, {System_Time}));
  EXPECT_TRUE(WaitUntil(
      [&] {
        reply = client.Send("DATETIME", "", 5s);
        return reply && reply->ack;
      },
      5s, 100ms));
  ASSERT_TRUE(reply && reply->items.size() == 1);
  EXPECT_EQ(reply->items[0].key, "080122");
  EXPECT_EQ(reply->items[0].value, "45296.50");

  // Asked again while the gateway still claims its address (it sends nothing then).
  bool labelled = false;
  for (int attempt = 0; attempt < 10 && !labelled; ++attempt) {
    ASSERT_TRUE(SendFrames(gateway, {Label_Request[0], Label_Request[1]}));
    labelled = dump.WaitForOutput(" vcan0 1DFC0C00#", 1s).has_value();
  }
  EXPECT_TRUE(labelled) << "no label from the gateway";

  // Acknowledged with an error in the pairs: identifier out of range, rode counter fine.
  ASSERT_TRUE(SendFrames(gateway, {Rode_Reset[0], Rode_Reset[1]}));
  EXPECT_TRUE(dump.WaitForOutput("070209F7010702", 10s)) << dump.Stdout();
  EXPECT_NE(dump.Stdout().find(" vcan0 0DED1900#"), std::string::npos);

  // No slots are configured: nothing to report or set.
  reply = client.Send("SLOTS", "", 5s);
  ASSERT_TRUE(reply && reply->ack && reply->items.size() == 1);
  EXPECT_EQ(reply->items[0].value, "{}");
  reply = client.Send("SETVALUE", "01,1", 5s);
  ASSERT_TRUE(reply);
  EXPECT_FALSE(reply->ack);

  EXPECT_TRUE(client.Send("EXIT", "", 5s).has_value());
  EXPECT_EQ(gateway.WaitForExit(10s), 0);
  dump.Signal(SIGTERM);
}
