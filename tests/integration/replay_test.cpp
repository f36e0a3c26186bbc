// Recordings the gateway made itself (a message-log client's lines and an
// ASCII RAW client's frames), played by another gateway to its clients.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "bridge/msglog_format.h"
#include "command/interprocess_client.h"
#include "tests/support/gateway_process.h"
#include "tests/support/stream_client.h"
#include "tests/support/wait_until.h"

using namespace std::chrono_literals;

namespace {

// The simulated devices' own data: no gateway sends these.
constexpr uint32_t Played_PGNs[] = {126992, 127250, 129025, 129026, 129029};

struct tPlayed {
  uint32_t pgn;
  std::vector<uint8_t> data;
  bool operator==(const tPlayed&) const = default;
};

// The devices' messages among message-log lines, in order.
std::vector<tPlayed> DeviceMessages(const std::string& lines) {
  std::vector<tPlayed> messages;
  std::istringstream in(lines);
  tN2kMsg msg;
  uint64_t time_ns = 0;
  for (std::string line; std::getline(in, line);) {
    if (!ParseASCII(line, msg, time_ns) || std::ranges::find(Played_PGNs, msg.PGN) == std::end(Played_PGNs)) continue;
    messages.push_back({msg.PGN, std::vector<uint8_t>(msg.Data, msg.Data + msg.DataLen)});
  }
  return messages;
}

// What a client received, up to its last whole line.
std::string WholeLines(const std::string& received) { return received.substr(0, received.rfind("\r\n") + 2); }

// Reads until half a second brings nothing more.
void ReadUntilQuiet(tStreamClient& client) {
  for (size_t size = SIZE_MAX; size != client.Received().size();) {
    size = client.Received().size();
    client.ReadUntil([](const std::string&) { return false; }, 500ms);
  }
}

// A client's slot is taken a moment after it connected: until the gateway
// counts this many, what it sends may miss one.
bool ClientsServed(tInterprocessClient& client, const std::string& count) {
  return WaitUntil(
      [&] {
        const auto reply = client.Send("STATUS", "2", 5s);
        return reply && std::ranges::any_of(reply->items, [&](const tReplyItem& item) {
                 return item.key == "server" && item.value == count;
               });
      },
      10s, 20ms);
}

bool Started(tGatewayProcess& gateway, tInterprocessClient& client) {
  gateway.Start();
  return ConnectAndStart(gateway, client) && gateway.AsciiRawPort() != 0;
}

}  // namespace

TEST(Replay, RecordingsOfTheGatewayPlayBackToTheClientsOfAnother) {
  tTempDir recordings;
  {
    tGatewayProcess recorder;
    tInterprocessClient client;
    ASSERT_TRUE(Started(recorder, client));
    tStreamClient log(recorder.LogPort()), ascii(recorder.AsciiRawPort());
    ASSERT_TRUE(log.Connected() && ascii.Connected());
    ASSERT_TRUE(ClientsServed(client, "2"));
    tChildProcess simulator;
    simulator.Start(
        ZEL_N2KSIM_BIN,
        {"--bus", "vcan0", "--device", "gnss", "--device", "compass", "--rate", "5", "--duration", "3", "--quiet"},
        recorder.Environment());
    ASSERT_EQ(simulator.WaitForExit(15s), 0);
    ReadUntilQuiet(log);
    ReadUntilQuiet(ascii);
    recordings.Write("bus.log", WholeLines(log.Received()));
    recordings.Write("raw.log", WholeLines(ascii.Received()));
    client.Send("EXIT", "", 5s);
    EXPECT_EQ(recorder.WaitForExit(10s), 0);
  }
  const std::vector<tPlayed> recorded = DeviceMessages(recordings.Read("bus.log"));
  ASSERT_GT(std::ranges::count(recorded, 129029u, &tPlayed::pgn), 5) << "the recording lacks fast packets";

  tGatewayProcess player;
  tInterprocessClient client;
  ASSERT_TRUE(Started(player, client));
  const auto replay = [&](const std::string& parameter) {
    const auto reply = client.Send("REPLAY", parameter, 10s).value_or(tInterprocessReply{});
    return reply.ack && reply.items.size() == 1 ? nlohmann::json::parse(reply.items[0].value, nullptr, false)
                                                : nlohmann::json("no JSON acknowledged");
  };
  tStreamClient log(player.LogPort());
  ASSERT_TRUE(log.Connected());
  ASSERT_TRUE(ClientsServed(client, "1"));
  const auto play = [&](const char* file, std::vector<tPlayed>& played) {
    log.Received().clear();
    const size_t console_at = player.Stdout().size();
    const nlohmann::json loaded = replay(std::string("L").append(recordings.File(file)));
    EXPECT_EQ(loaded.value("size", size_t{0}), recordings.Read(file).size()) << file << ": " << loaded;
    EXPECT_EQ(loaded.value("position", -1), 0) << file;
    EXPECT_EQ(loaded.value("time", "").size(), 12u) << file << ": " << loaded;
    EXPECT_EQ(replay("P4"), loaded) << file;
    EXPECT_TRUE(player.WaitForOutput("N2K:  Replay ended - ", 20s, console_at)) << file;
    ReadUntilQuiet(log);
    played = DeviceMessages(log.Received());
  };

  // Message-log lines come back as they were logged.
  std::vector<tPlayed> played;
  play("bus.log", played);
  EXPECT_TRUE(played == recorded) << played.size() << " messages played, " << recorded.size() << " logged";

  // The frames come back as messages, fast packets put together. The frames
  // are the whole bus; the recorder's message log began only once it knew
  // the devices, and holds one stretch of the frames' messages.
  play("raw.log", played);
  ASSERT_GE(played.size(), recorded.size());
  EXPECT_NE(std::search(played.begin(), played.end(), recorded.begin(), recorded.end()), played.end())
      << played.size() << " messages played from the frames, " << recorded.size() << " logged";
  EXPECT_TRUE(std::ranges::all_of(played, [](const tPlayed& m) { return m.pgn != 129029 || m.data.size() == 43; }));

  const auto refused = client.Send("REPLAY", "Q", 5s);
  ASSERT_TRUE(refused.has_value());
  EXPECT_FALSE(refused->ack);
  client.Send("EXIT", "", 5s);
  EXPECT_EQ(player.WaitForExit(10s), 0);
}
