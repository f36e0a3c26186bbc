// Network clients of the real gateway: each stream format through its TCP
// server, the slot limit, and two gateways linked in ZQ binary.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "command/interprocess_client.h"
#include "tests/support/gateway_process.h"
#include "tests/support/stream_client.h"
#include "tests/support/wait_until.h"

using namespace std::chrono_literals;

namespace {

std::string Pair(tInterprocessClient& client, const char* command, const char* parameter, const char* key) {
  const auto reply = client.Send(command, parameter, 5s);
  if (!reply) return "<no reply>";
  for (const auto& item : reply->items) {
    if (item.key == key) return item.value;
  }
  return "<missing>";
}

struct tRunningGateway {
  tGatewayProcess gateway;
  tChildProcess simulator;
  tInterprocessClient client;

  void Start(bool with_simulator) {
    gateway.Start();
    if (with_simulator) {
      simulator.Start(ZEL_N2KSIM_BIN, {"--bus", "vcan0", "--device", "compass", "--device", "tank", "--duration",
                                       "90", "--quiet"},
                      gateway.Environment());
    }
    ASSERT_TRUE(client.Connect(gateway.Port(), 10s));
    client.Send("START", "", 5s);
    ASSERT_TRUE(gateway.WaitForOutput("N2K:  Starting service loop\n", 10s));
  }
  ~tRunningGateway() {
    client.Send("EXIT", "", 5s);
    gateway.WaitForExit(10s);
    simulator.Signal(SIGTERM);
  }
};

}  // namespace

TEST(StreamClients, EachFormatShowsTheBus) {
  tRunningGateway g;
  g.Start(true);
  EXPECT_TRUE(g.gateway.WaitForOutput("N2K:  UDP Server ports = 0 / 0 / 0 / 0\n", 1s));

  tStreamClient ascii(g.gateway.AsciiRawPort()), raw(g.gateway.RawPort()), log(g.gateway.LogPort());
  ASSERT_TRUE(ascii.Connected() && raw.Connected() && log.Connected());

  // The compass's heading, as a primary-bus frame with " R ".
  const std::regex heading_line(R"((^|\n)\d\d:\d\d:\d\d\.\d\d\d R 09F112[0-9A-F]{2}( [0-9A-F]{2}){8}\r\n)");
  EXPECT_TRUE(ascii.ReadUntil([&](const std::string& r) { return std::regex_search(r, heading_line); }, 10s))
      << ascii.Received().substr(0, 300);

  // RAW binary: identifier least significant byte first, then length and data.
  ASSERT_TRUE(raw.ReadUntil([](const std::string& r) { return r.size() >= 200; }, 10s));
  size_t at = 0;
  bool heading_frame = false;
  while (at + 5 <= raw.Received().size()) {
    const auto* b = reinterpret_cast<const uint8_t*>(raw.Received().data() + at);
    const uint32_t id = b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
    ASSERT_LE(b[4], 8) << "frame at " << at;
    ASSERT_LT(id, 0x20000000u);
    heading_frame |= (id & 0x03FFFF00) == 0x01F11200;
    at += 5u + b[4];
  }
  EXPECT_TRUE(heading_frame);

  // Message-log lines of what is bridged; any key pauses.
  const std::regex heading_log(R"((^|\n)\d{19} 127250  2 +\d+ 255 \[  8\]( [0-9A-F]{2}){8}\r\n)");
  EXPECT_TRUE(log.ReadUntil([&](const std::string& r) { return std::regex_search(r, heading_log); }, 10s))
      << log.Received().substr(0, 300);
  log.Send("p");
  EXPECT_TRUE(log.Contains("\r\nPaused - press return to continue\r\n", 5s));

  EXPECT_EQ(Pair(g.client, "STATUS", "2", "client"), "False");
  EXPECT_EQ(Pair(g.client, "STATUS", "2", "server"), "3");
}

// What the README and run.sh tell a new user to watch the bus with: the
// project's own client, nothing a fresh machine lacks.
TEST(StreamClients, ZelstreamShowsTheBus) {
  tRunningGateway g;
  g.Start(true);
  const struct {
    const char* format;
    uint16_t port;
    const char* heading;
  } watches[] = {{"ascii", g.gateway.AsciiRawPort(), " R 09F112"},
                 {"log", g.gateway.LogPort(), " 127250  2 "},
                 {"n0183", g.gateway.N0183Port(), "$ZQHDG,"}};
  for (const auto& w : watches) {
    tChildProcess watch;
    watch.Start(ZEL_ZELSTREAM_BIN, {w.format, std::to_string(w.port), "--duration", "20"}, {});
    EXPECT_TRUE(watch.WaitForOutput(w.heading, 15s)) << w.format << ": " << watch.Stdout().substr(0, 300);
    watch.Signal(SIGTERM);
    EXPECT_EQ(watch.WaitForExit(5s), 0) << w.format;
  }
}

TEST(StreamClients, SixteenClientsThenTheNextIsClosedAndAFreedSlotIsReused) {
  tRunningGateway g;
  g.Start(true);
  std::vector<std::unique_ptr<tStreamClient>> clients;
  for (int i = 0; i < 16; ++i) {
    clients.push_back(std::make_unique<tStreamClient>(i % 2 ? g.gateway.AsciiRawPort() : g.gateway.LogPort()));
    ASSERT_TRUE(clients.back()->Connected());
  }
  // Every one of them is served (the last added holds slot 15).
  for (auto& c : clients) EXPECT_TRUE(c->ReadUntil([](const std::string& r) { return !r.empty(); }, 10s));
  EXPECT_TRUE(g.gateway.WaitForOutput("N2k:  Hub entry 15 added for ", 5s));

  tStreamClient seventeenth(g.gateway.RawPort());
  ASSERT_TRUE(seventeenth.Connected());  // accepted by the server...
  EXPECT_TRUE(seventeenth.ClosedByPeer(5s));  // ...and closed at once
  EXPECT_TRUE(g.gateway.WaitForError("Serve_N2K: Unable to add server stream", 5s));
  EXPECT_EQ(Pair(g.client, "STATUS", "2", "server"), "16");

  // Connections of two servers are accepted in any order, so the freed slot is read back.
  clients[3].reset();
  const auto removed = g.gateway.WaitForOutput(" removed\n", 5s);
  ASSERT_TRUE(removed);
  const std::string out = g.gateway.Stdout();
  const size_t line = out.rfind("N2K:  Hub entry ", *removed);
  const std::string slot = out.substr(line + 16, *removed - line - 16);
  // Whichever slot it was (two servers accept in any order, so even 15), it
  // is the one the next client gets.
  EXPECT_LT(std::stoi(slot), 16);
  tStreamClient next(g.gateway.RawPort());
  EXPECT_TRUE(g.gateway.WaitForOutput("N2k:  Hub entry " + slot + " added for 2\n", 5s));
  EXPECT_TRUE(next.ReadUntil([](const std::string& r) { return r.size() >= 13; }, 10s));
}

TEST(StreamClients, HostileInputLeavesTheGatewayServing) {
  tRunningGateway g;
  g.Start(true);
  {
    tStreamClient garbage(g.gateway.AsciiRawPort()), binary(g.gateway.RawPort());
    std::string noise;
    for (int i = 0; i < 200000; ++i) noise += static_cast<char>((i * 131) ^ (i >> 3));
    garbage.Send(noise + std::string(5000, 'F') + "\r");
    binary.Send(noise);
    // A client that never reads, and one that leaves in the middle.
    tStreamClient idle(g.gateway.AsciiRawPort());
    { tStreamClient leaver(g.gateway.LogPort()); }
    std::this_thread::sleep_for(1s);
  }
  tStreamClient ascii(g.gateway.AsciiRawPort());
  EXPECT_TRUE(ascii.Contains(" R 09F112", 10s));
  // The hostile clients' slots are freed as their connections notice the close.
  EXPECT_TRUE(WaitUntil([&] { return Pair(g.client, "STATUS", "2", "server") == "1"; }, 10s, 20ms));
}

TEST(StreamClients, ServerFunctionsOffLeaveOnlyTheCommandPort) {
  tGatewayProcess gateway;
  std::string config = gateway.Home().Read("ZELConfig.xml");
  config.replace(config.find("<server>True</server>"), 21, "<server>False</server>");
  config.replace(config.find("<servers>"), 9, "<servers><RAW_UDP_enabled>True</RAW_UDP_enabled>");
  gateway.Home().Write("ZELConfig.xml", config);
  gateway.Start();
  tInterprocessClient client;
  ASSERT_TRUE(client.Connect(gateway.Port(), 10s));
  client.Send("START", "", 5s);
  EXPECT_TRUE(gateway.WaitForOutput("N2K:  N2K Server functions not enabled\n", 10s));
  EXPECT_TRUE(gateway.WaitForOutput("N2K:  UDP Server ports = 0 / 0 / 0 / 0\n", 10s));
  ASSERT_TRUE(gateway.WaitForOutput("N2K:  Starting service loop\n", 10s));
  EXPECT_EQ(gateway.Stdout().find("N2K:  TCP Server ports"), std::string::npos);
  EXPECT_EQ(gateway.ListeningPorts(), std::vector<uint16_t>{gateway.Port()});
  EXPECT_EQ(Pair(client, "STATUS", "2", "server"), "0");
  client.Send("EXIT", "", 5s);
  EXPECT_EQ(gateway.WaitForExit(10s), 0);
}

// UDP servers broadcast onto every interface, so this gateway runs in a
// network namespace of its own with nothing but loopback.
TEST(StreamClients, UdpServersFollowTheirEnabledKeys) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::unshare(CLONE_NEWNET) != 0) ::_exit(77);
    if (std::system("ip link set lo up") != 0) ::_exit(78);
    int status = 1;
    {
      tGatewayProcess gateway;
      std::string config = gateway.Home().Read("ZELConfig.xml");
      // Log: on, default port; NMEA 0183: not exactly "True"; RAW: on, own port; ASCII RAW: port but no switch.
      config.replace(config.find("<servers>"), 9,
                     "<servers><LOG_UDP_enabled>True</LOG_UDP_enabled><N0183_UDP_enabled>true</N0183_UDP_enabled>"
                     "<N0183_UDP>11111</N0183_UDP><RAW_UDP_enabled>True</RAW_UDP_enabled><RAW_UDP>12345</RAW_UDP>"
                     "<ASCIIRAW_UDP>12346</ASCIIRAW_UDP>");
      gateway.Home().Write("ZELConfig.xml", config);
      gateway.Start();
      tInterprocessClient client;
      if (ConnectAndStart(gateway, client) &&
          gateway.WaitForOutput("N2K:  UDP Server ports = 10130 / 0 / 12345 / 0\n", 1s)) {
        status = 0;
      }
      client.Send("EXIT", "", 5s);
      gateway.WaitForExit(10s);
    }
    ::_exit(status);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no network namespaces here (unshare refused)";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(GatewayLink, TwoGatewaysExchangeMessagesAndTheLinkComesBack) {
  tRunningGateway a;
  a.Start(true);
  auto b = std::make_unique<tRunningGateway>();
  b->Start(false);
  const uint16_t b_link = b->gateway.LinkPort();
  tChildProcess b_secondary;
  b_secondary.Start(ZEL_ZELCAN_BIN, {"dump", "vcan1", "--timeout", "60"}, b->gateway.Environment());

  EXPECT_TRUE(a.client.Send("FWD", ("127.0.0.1:" + std::to_string(b_link)).c_str(), 5s).value_or(tInterprocessReply{}).ack);
  ASSERT_TRUE(a.gateway.WaitForOutput("N2K:  Connected as client to 127.0.0.1:" + std::to_string(b_link), 10s));
  EXPECT_TRUE(b->gateway.WaitForOutput("N2K:  Client process opened\n", 5s));
  // A's bridged heading crosses the link and leaves on B's secondary bus from B's own address.
  EXPECT_TRUE(b_secondary.WaitForOutput(" vcan1 09F11200#", 15s));
  EXPECT_EQ(Pair(a.client, "STATUS", "2", "client"), "True");
  EXPECT_EQ(Pair(b->client, "STATUS", "2", "client"), "True");
  EXPECT_EQ(Pair(b->client, "STATUS", "2", "server"), "0");  // the link is not a server client
  b_secondary.Signal(SIGTERM);

  // The peer goes away and comes back on the same port: the link follows.
  b.reset();
  EXPECT_TRUE(a.gateway.WaitForOutput("N2K:  Client connection lost\n", 10s));
  EXPECT_TRUE(a.gateway.WaitForOutput("N2K:  Client connection exception\n", 10s));
  tRunningGateway b2;
  b2.gateway.SetLinkPort(b_link);
  b2.Start(false);
  const auto first = a.gateway.WaitForOutput("N2K:  Connected as client to", 1s);
  ASSERT_TRUE(first);
  EXPECT_TRUE(a.gateway.WaitForOutput("N2K:  Connected as client to", 15s, *first + 1));
  EXPECT_TRUE(b2.gateway.WaitForOutput("N2K:  Client process opened\n", 15s));

  // Clearing the address stops new attempts.
  a.client.Send("FWD", "", 5s);
}
