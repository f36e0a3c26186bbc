// The bus and cloud logs of a running gateway, driven over the command port
// while simulated devices talk on the primary bus.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <thread>

#include "command/interprocess_client.h"
#include "tests/support/gateway_process.h"
#include "tests/support/wait_until.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

struct tLogLines {
  int messages = 0;
  int foreign_devices = 0;  // device lines of devices other than the gateway (address 0)
};

tLogLines Count(const std::string& text) {
  tLogLines count;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_TRUE(line.ends_with('\r')) << line;
    const size_t json = line.find(" {");
    if (json == std::string::npos) {
      count.messages += line.find(" 127250 ") != std::string::npos;
      continue;
    }
    const auto device = nlohmann::json::parse(line.substr(json + 1), nullptr, false);
    EXPECT_TRUE(device.contains("modelid") && device.contains("unique") && device.contains("sw")) << line;
    count.foreign_devices += device.value("source", "0") != "0";
  }
  return count;
}

std::optional<std::string> Pair(const tInterprocessReply& reply, const std::string& key) {
  for (const auto& item : reply.items) {
    if (item.key == key) return item.value;
  }
  return std::nullopt;
}

// The gateway started, with a simulated compass on its primary bus.
bool StartWithCompass(tGatewayProcess& gateway, tChildProcess& simulator, tInterprocessClient& client) {
  gateway.Start();
  simulator.Start(ZEL_N2KSIM_BIN, {"--bus", "vcan0", "--device", "compass", "--duration", "60", "--quiet"},
                  gateway.Environment());
  return ConnectAndStart(gateway, client);
}

}  // namespace

TEST(Logging, CommandsWriteFetchAndClearTheLogs) {
  tGatewayProcess gateway;
  std::string config = gateway.Home().Read("ZELConfig.xml");
  const std::string cloud_off = "<enable_p>False</enable_p>";
  ASSERT_NE(config.find(cloud_off), std::string::npos);
  config.replace(config.find(cloud_off), cloud_off.size(), "<enable_p>True</enable_p>");
  gateway.Home().Write("ZELConfig.xml", config);
  const fs::path home = gateway.Home().Path();
  fs::create_directories(home / "N2Klogs");
  fs::create_directories(home / "other");

  tChildProcess simulator;
  tInterprocessClient client;
  ASSERT_TRUE(StartWithCompass(gateway, simulator, client));
  EXPECT_TRUE(gateway.WaitForOutput("N2K:  Configuring bus logging 0 : 1 : 0\n", 1s));
  EXPECT_TRUE(gateway.WaitForOutput("N2K:  Cloud logging enabled for p\n", 1s));

  const auto send = [&](const char* word, const std::string& parameter) {
    return client.Send(word, parameter, 10s).value_or(tInterprocessReply{});
  };
  const fs::path bus_file = home / "N2Klogs" / "bus.log";
  EXPECT_TRUE(send("USBPATH", "P" + bus_file.string()).ack);
  EXPECT_FALSE(send("USBPATH", "X" + bus_file.string()).ack);

  // Messages of the compass and its announcement reach the file with each flush.
  tLogLines logged;
  for (int i = 0; i < 40 && (logged.messages == 0 || logged.foreign_devices == 0); ++i) {
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(send("N2KLOG", "F").ack);
    std::ifstream in(bus_file, std::ios::binary);
    logged = Count(std::string(std::istreambuf_iterator<char>(in), {}));
  }
  EXPECT_GT(logged.messages, 0);
  EXPECT_GT(logged.foreign_devices, 0);

  // Without an N2Klogs folder in the path no file is named.
  const fs::path other_file = home / "other" / "bus.log";
  EXPECT_TRUE(send("USBPATH", "P" + other_file.string()).ack);
  EXPECT_TRUE(send("N2KLOG", "F").ack);
  EXPECT_FALSE(fs::exists(other_file));

  // A folder that is not there is reported and changes nothing else.
  const fs::path missing = home / "missing" / "N2Klogs" / "bus.log";
  EXPECT_TRUE(send("USBPATH", "P" + missing.string()).ack);
  EXPECT_TRUE(send("N2KLOG", "F").ack);
  EXPECT_TRUE(gateway.WaitForOutput("N2K:  Error opening log file " + missing.string() + "\n", 5s));

  const auto sizes = send("N2KLOG", "S");
  EXPECT_TRUE(sizes.ack);
  EXPECT_TRUE(Pair(sizes, "P_LOGSIZE").has_value());
  EXPECT_TRUE(Pair(sizes, "B_LOGSIZE").has_value());
  const fs::path all_file = home / "all.log";
  const auto written = send("N2KLOG", "p" + all_file.string());
  EXPECT_TRUE(written.ack);
  EXPECT_TRUE(Pair(written, "P_LOGSIZE").has_value());
  EXPECT_FALSE(Pair(written, "B_LOGSIZE").has_value());
  EXPECT_GT(Count(gateway.Home().Read("all.log")).messages, 0);  // flushed lines stay in the ring
  EXPECT_FALSE(send("N2KLOG", "x").ack);
  EXPECT_TRUE(send("N2KLOG", "C").ack);

  // The cloud log hands out its oldest buffer until it is acknowledged.
  const auto fetched = send("N2KGETCLOUD", "P");
  ASSERT_TRUE(fetched.ack);
  ASSERT_EQ(fetched.items.size(), 1U);
  const auto entries = nlohmann::json::parse(fetched.items[0].value, nullptr, false);
  ASSERT_TRUE(entries.contains("number") && entries.contains("buffer")) << fetched.items[0].value;
  EXPECT_GT(Count(entries["buffer"].get<std::string>()).messages, 0);
  const std::string number = std::to_string(entries["number"].get<int>());
  EXPECT_TRUE(send("N2KGOTCLOUD", "P" + number).ack);
  const auto again = send("N2KGETCLOUD", "P");
  ASSERT_EQ(again.items.size(), 1U);
  EXPECT_NE(again.items[0].value, fetched.items[0].value);
  EXPECT_EQ(send("N2KGETCLOUD", "S").items.at(0).value, "{}");  // the secondary cloud log is off
  EXPECT_FALSE(send("N2KGETCLOUD", "B").ack);
  EXPECT_FALSE(send("N2KGOTCLOUD", "").ack);

  EXPECT_TRUE(client.Send("EXIT", "", 5s).has_value());
  EXPECT_EQ(gateway.WaitForExit(10s), 0);
  simulator.Signal(SIGTERM);
}

// A service manager stops the gateway with SIGTERM: the lines logged since the
// last full buffer must reach the file as they do with EXIT.
TEST(Logging, StopSignalFlushesTheBusLog) {
  tGatewayProcess gateway;
  fs::create_directories(gateway.Home().File("N2Klogs"));
  tChildProcess simulator;
  tInterprocessClient client;
  ASSERT_TRUE(StartWithCompass(gateway, simulator, client));
  const std::string bus_file = gateway.Home().File("N2Klogs/bus.log");
  ASSERT_TRUE(client.Send("USBPATH", "P" + bus_file, 10s).value_or(tInterprocessReply{}).ack);

  // What the log holds so far, copied out without flushing.
  const std::string held_file = gateway.Home().File("held.log");
  std::string held;
  ASSERT_TRUE(WaitUntil(
      [&] {
        client.Send("N2KLOG", "p" + held_file, 10s);
        held = gateway.Home().Read("held.log");
        return Count(held).messages > 0;
      },
      20s, 200ms));
  ASSERT_FALSE(fs::exists(bus_file)) << "nothing flushed before the signal";

  gateway.Signal(SIGTERM);
  EXPECT_EQ(gateway.WaitForExit(10s), 0);
  const std::string flushed = gateway.Home().Read("N2Klogs/bus.log");
  EXPECT_TRUE(flushed.starts_with(held)) << flushed.size() << " bytes flushed, " << held.size() << " held";
  simulator.Signal(SIGTERM);
}
