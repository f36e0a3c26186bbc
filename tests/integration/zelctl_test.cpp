// zelctl as the front end: start-up handshake and the persistent-data round trip.
#include <gtest/gtest.h>
#include <signal.h>

#include <nlohmann/json.hpp>

#include "tests/support/gateway_process.h"

using namespace std::chrono_literals;

namespace {

// Runs zelctl with the gateway's environment and returns its exit status, or -1 if it has not
// exited within 40 s. Its standard output is copied to `output` when one is given, even after a
// timeout.
int RunZelctl(tGatewayProcess& gateway, const std::vector<std::string>& args, std::string* output = nullptr) {
  tChildProcess zelctl;
  zelctl.Start(ZEL_ZELCTL_BIN, args, gateway.Environment());
  const auto status = zelctl.WaitForExit(40s);
  if (output) *output = zelctl.Stdout();
  return status.value_or(-1);
}

}  // namespace

TEST(Zelctl, StartsTheGatewayAndKeepsPersistentData) {
  tGatewayProcess gateway;
  gateway.Start();
  // Only the path is taken here. The file is written before the front end starts, so `start
  // --persist` finds the data to return to the gateway.
  const std::string saved = gateway.Home().File("persistent.json");
  gateway.Home().Write("persistent.json", R"([{"source":65287,"key":3,"value":12.5,"type":2}])");

  tChildProcess front_end;
  front_end.Start(ZEL_ZELCTL_BIN, {"start", "--persist", saved}, gateway.Environment());
  ASSERT_TRUE(gateway.WaitForOutput("N2K:  Returning persistent data\n", 10s));
  ASSERT_TRUE(gateway.WaitForOutput("N2K:  Starting service loop\n", 10s));
  // The front end reports readiness on its error stream.
  EXPECT_TRUE(front_end.WaitForError("gateway is operating", 10s));

  std::string output;
  // PERSIST 0 must return the stored entry, printed with its value 12.5.
  EXPECT_EQ(RunZelctl(gateway, {"send", "PERSIST", "0"}, &output), 0);
  EXPECT_NE(output.find("\"value\": 12.5"), std::string::npos) << output;
  // Synchronised: a second return is refused.
  EXPECT_EQ(RunZelctl(gateway, {"send", "PERSIST", "[]"}), 1);
  EXPECT_EQ(RunZelctl(gateway, {"send", "NOSUCH"}), 1);
  EXPECT_EQ(RunZelctl(gateway, {"send", "MODEL"}, &output), 0);
  EXPECT_EQ(output, "model = 1\nversion = 100\n");

  // The front end saves at exit.
  gateway.Home().Write("persistent.json", "");
  front_end.Signal(SIGTERM);
  EXPECT_EQ(front_end.WaitForExit(10s), 0);
  const auto document = nlohmann::json::parse(gateway.Home().Read("persistent.json"), nullptr, false);
  ASSERT_TRUE(document.is_array()) << gateway.Home().Read("persistent.json");
  ASSERT_EQ(document.size(), 1u);
  EXPECT_EQ(document[0]["source"], 65287);
  EXPECT_EQ(document[0]["value"], 12.5);

  // EXIT must succeed, after which the gateway ends with status 0.
  EXPECT_EQ(RunZelctl(gateway, {"send", "EXIT"}), 0);
  EXPECT_EQ(gateway.WaitForExit(10s), 0);
  // With the gateway gone, zelctl says so.
  EXPECT_EQ(RunZelctl(gateway, {"send", "HEARTBEAT"}), 2);
}
