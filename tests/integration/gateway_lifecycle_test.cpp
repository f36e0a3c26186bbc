// The real gateway process, driven over its command port as the front end does.
#include <Poco/Net/ServerSocket.h>
#include <gtest/gtest.h>
#include <signal.h>

#include "command/interprocess_client.h"
#include "tests/support/gateway_process.h"

using namespace std::chrono_literals;

namespace {

constexpr auto Patience = 10s;

tInterprocessReply Send(tInterprocessClient& client, const std::string& word, const std::string& parameter = "") {
  const auto reply = client.Send(word, parameter, Patience);
  EXPECT_TRUE(reply.has_value()) << word << " got no reply";
  return reply.value_or(tInterprocessReply{});
}

// Starts the gateway and connects to its command port.
struct RunningGateway {
  explicit RunningGateway(bool with_config = true) : gateway(with_config) {
    gateway.Start();
    EXPECT_TRUE(client.Connect(gateway.Port(), Patience));
  }
  tGatewayProcess gateway;
  tInterprocessClient client;
};

}  // namespace

TEST(GatewayLifecycle, WaitsForStartThenServicesUntilExit) {
  RunningGateway run;
  auto& gateway = run.gateway;
  ASSERT_TRUE(gateway.WaitForOutput("N2K:  Waiting for START command\n", Patience));
  const std::string boot = gateway.Stdout();
  EXPECT_EQ(boot.rfind("N2K: ---------------------------------------------------------------------\n", 0), 0u);
  EXPECT_NE(boot.find("N2K:  MCU trace level not set\n"), std::string::npos);
  EXPECT_NE(boot.find("N2K:  Unable to open I2C bus\nN2K:  MCU not started - TESTING WITHOUT HARDWARE\n"),
            std::string::npos);
  EXPECT_NE(boot.find("N2K:  Serial number is "), std::string::npos);
  // The command port as bound (asked for as 0), before the wait.
  EXPECT_NE(gateway.Port(), 0);
  EXPECT_LT(boot.find("N2K:  Command port " + std::to_string(gateway.Port()) + "\n"),
            boot.find("N2K:  Waiting for START command\n"));

  // Waiting: keepalives are served, loop commands refused without a word.
  EXPECT_TRUE(Send(run.client, "HEARTBEAT").ack);
  EXPECT_FALSE(Send(run.client, "STATUS", "0").ack);
  EXPECT_TRUE(gateway.WaitForOutput("*", Patience));
  EXPECT_EQ(gateway.Stdout().find("Bad command"), std::string::npos);
  EXPECT_EQ(gateway.Stdout().find("Loading configuration"), std::string::npos);

  EXPECT_FALSE(Send(run.client, "START").ack) << "not operating yet";
  ASSERT_TRUE(gateway.WaitForOutput("N2K:  Initialization Complete\n" + std::string(70, '=') + "\n", Patience));
  ASSERT_TRUE(gateway.WaitForOutput("N2K:  Starting service loop\n", Patience));
  const std::string configured = gateway.Stdout();
  EXPECT_NE(configured.find("N2K:  Loading configuration\nN2K:  Configuration loaded.  Model = ZEL-GW2\n"),
            std::string::npos);
  // Each subsystem's start-up lines in the gateway's start-up order, whatever
  // module prints them.
  const char* const in_order[] = {"N2K:  Loading configuration\n",
                                  "N2K: OneNet enabled: ",
                                  "N2K:  ******** FILTER DATA ***********\n",
                                  "N2K:  Tunnels not enabled\n",
                                  "N2K:  Using vcan0 for primary CAN port\n",
                                  "N2K:  TCP Server ports = ",
                                  "N2K:  UDP Server ports = ",
                                  "N2K:  MCU is up and running\n",
                                  "N2K: Initialize product/device info for side: 0 ",
                                  "N2K:  OneNet is Disabled \n",
                                  "N2K: Initialize product/device info for side: 1 ",
                                  "Reset Device list: Send ISO request. Source\n",
                                  "N2K:  Initialization Complete\n"};
  size_t at = 0;
  for (const char* line : in_order) {
    const size_t found = configured.find(line, at);
    EXPECT_NE(found, std::string::npos) << "missing or out of order: " << line;
    if (found != std::string::npos) at = found;
  }

  // The bus is enabled in the sample, so the gateway soon reports operation.
  bool operating = false;
  for (int i = 0; i < 100 && !operating; ++i) {
    operating = Send(run.client, "START").ack;
    if (!operating) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(operating);
  EXPECT_FALSE(Send(run.client, "STATUS", "7").ack);
  EXPECT_FALSE(Send(run.client, "NOSUCH", "x").ack);
  EXPECT_TRUE(gateway.WaitForOutput("N2K:  Bad command received from ZEL: NOSUCH  Parameters:  x\n", Patience));

  const size_t before_reset = gateway.Stdout().size();
  EXPECT_TRUE(Send(run.client, "RESET").ack);
  const auto reset_at =
      gateway.WaitForOutput("N2K:  RESET command received\nN2K:  RESET received\n", Patience, before_reset);
  ASSERT_TRUE(reset_at);
  EXPECT_TRUE(gateway.WaitForOutput("N2K:  Starting service loop\n", Patience, *reset_at));

  EXPECT_TRUE(Send(run.client, "EXIT").ack);
  EXPECT_EQ(gateway.WaitForExit(Patience), 0);
  const std::string end = gateway.Stdout();
  EXPECT_NE(end.find("N2K:  EXIT command received\n"), std::string::npos);
  EXPECT_NE(end.find("N2K:  RESET received\n", *reset_at + 30), std::string::npos);
  EXPECT_NE(end.find("N2K:  Normal Program Exit\n"), std::string::npos);
}

TEST(GatewayLifecycle, MissingConfigurationEndsWithStatus99) {
  RunningGateway run(/*with_config=*/false);
  ASSERT_TRUE(run.gateway.WaitForOutput("N2K:  Waiting for START command\n", Patience));
  run.client.Send("START", "", 2s);  // the gateway may be gone before it answers
  EXPECT_EQ(run.gateway.WaitForExit(Patience), 99);
  EXPECT_NE(run.gateway.Stderr().find("Unable to open configuration file - terminating program\n"), std::string::npos);
}

TEST(GatewayLifecycle, StopsCleanlyOnSignalEvenBeforeStart) {
  RunningGateway run;
  ASSERT_TRUE(run.gateway.WaitForOutput("N2K:  Waiting for START command\n", Patience));
  run.gateway.Signal(SIGTERM);
  EXPECT_EQ(run.gateway.WaitForExit(Patience), 0);
  EXPECT_NE(run.gateway.Stdout().find("N2K:  Normal Program Exit\n"), std::string::npos);
}

TEST(GatewayLifecycle, ReadsTraceLevelFromHome) {
  tGatewayProcess gateway;
  gateway.Home().Write("mcu_trace", "7\n");
  gateway.Start();
  EXPECT_TRUE(gateway.WaitForOutput("N2K:  MCU serial tracel level set to 3\n", Patience));
  gateway.Signal(SIGTERM);
  EXPECT_EQ(gateway.WaitForExit(Patience), 0);
}

// The NMEA 0183 conversion pairs are read at start; a malformed one is told,
// and so is a serial port that is not there (the gateway goes on without it).
TEST(GatewayLifecycle, ReadsTheNmea0183ConversionPairs) {
  tGatewayProcess gateway;
  std::string config = gateway.Home().Read("ZELConfig.xml");
  // The NMEA 0183 section's switch: other sections have one too.
  const std::string active = "<is_active>True</is_active>";
  const size_t at = config.find(active, config.find("<n0183>"));
  ASSERT_NE(at, std::string::npos);
  config.replace(at, active.size(), active + "<in>RMC129025</in><in>RMC12x</in>");
  gateway.Home().Write("ZELConfig.xml", config);
  gateway.Start();
  tInterprocessClient client;
  ASSERT_TRUE(ConnectAndStart(gateway, client));
  EXPECT_TRUE(gateway.WaitForOutput(
      "N2K:  NMEA 0183 in entry \"RMC12x\" ignored: not a 3-character sentence type and a PGN number\n", Patience));
  EXPECT_NE(gateway.Stdout().find("N2K:  Unable to open N0183 serial port\n"), std::string::npos);
  EXPECT_EQ(gateway.Stdout().find("RMC129025"), std::string::npos);
  EXPECT_EQ(gateway.Stdout().find("Error loading NMEA 0183"), std::string::npos);
  client.Send("EXIT", "", Patience);
  EXPECT_EQ(gateway.WaitForExit(Patience), 0);
}

// Without its command port nobody could ever start or stop the gateway: it
// says so and ends, for the service manager to see.
TEST(GatewayLifecycle, TakenCommandPortEndsTheProcess) {
  // Taken as POCO takes a port unless told otherwise, open to sharing (SO_REUSEPORT).
  const Poco::Net::ServerSocket taken(Poco::Net::SocketAddress("127.0.0.1", 0));
  const std::string port = std::to_string(taken.address().port());
  tGatewayProcess gateway;
  gateway.Start({"ZEL_INTERPROCESS_PORT=" + port});
  const auto status = gateway.WaitForExit(Patience);
  ASSERT_TRUE(status.has_value()) << "still running";
  EXPECT_NE(*status, 0);
  const std::string out = gateway.Stdout();
  EXPECT_NE(out.find("N2K:  Unable to open command port " + port + ": "), std::string::npos) << out;
  EXPECT_NE(out.find("N2K:  No command port - terminating program\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("N2K:  Waiting for START command"), std::string::npos) << out;
}

// A stream port another process holds (even one open to sharing) is reported,
// not silently shared with it.
TEST(GatewayLifecycle, TakenStreamPortIsReported) {
  const Poco::Net::ServerSocket taken(Poco::Net::SocketAddress("127.0.0.1", 0));
  const std::string port = std::to_string(taken.address().port());
  tGatewayProcess gateway;
  tInterprocessClient client;
  gateway.Start({"ZEL_LINK_PORT=" + port});
  ASSERT_TRUE(ConnectAndStart(gateway, client));
  EXPECT_TRUE(gateway.WaitForOutput("N2K:  Unable to open stream server port " + port + ": ", Patience))
      << gateway.Stdout();
  client.Send("EXIT", "", Patience);
  EXPECT_EQ(gateway.WaitForExit(Patience), 0);
}
