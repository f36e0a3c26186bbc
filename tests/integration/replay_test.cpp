// Recordings the gateway made itself (a message-log client's lines and an
// ASCII RAW client's frames), played by another gateway to its clients.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "bridge/msglog_format.h"
#include "command/interprocess_client.h"
#include "tests/support/gateway_process.h"
#include "tests/support/stream_client.h"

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
    tChildProcess simulator;
    simulator.Start(
        ZEL_N2KSIM_BIN,
        {"--bus", "vcan0", "--device", "gnss", "--device", "compass", "--rate", "5", "--duration", "3", "--quiet"},
        recorder.Environment());
    ASSERT_EQ(simulator.WaitForExit(15s), 0);
    log.ReadUntil([](const std::string&) { return false; }, 500ms);
    ascii.ReadUntil([](const std::string&) { return false; }, 100ms);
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
  const auto play = [&](const char* file, std::vector<tPlayed>& played) {
    tStreamClient log(player.LogPort());
    const size_t console_at = player.Stdout().size();
    const nlohmann::json loaded = replay("L" + recordings.File(file));
    EXPECT_EQ(loaded.value("size", size_t{0}), recordings.Read(file).size()) << file << ": " << loaded;
    EXPECT_EQ(loaded.value("position", -1), 0) << file;
    EXPECT_EQ(loaded.value("time", "").size(), 12u) << file << ": " << loaded;
    EXPECT_EQ(replay("P4"), loaded) << file;
    EXPECT_TRUE(player.WaitForOutput("N2K:  Replay ended - ", 20s, console_at)) << file;
    log.ReadUntil([](const std::string&) { return false; }, 500ms);
    played = DeviceMessages(log.Received());
  };

  // Message-log lines come back as they were logged.
  std::vector<tPlayed> played;
  play("bus.log", played);
  EXPECT_EQ(played, recorded);

  // The frames come back as messages, fast packets put together. The frames
  // are the whole bus; the recorder's message log began only once it knew
  // the devices, and holds one stretch of the frames' messages.
  play("raw.log", played);
  ASSERT_GE(played.size(), recorded.size());
  EXPECT_FALSE(std::ranges::search(played, recorded).empty())
      << played.size() << " messages played from the frames, " << recorded.size() << " logged";
  EXPECT_TRUE(std::ranges::all_of(played, [](const tPlayed& m) { return m.pgn != 129029 || m.data.size() == 43; }));

  const auto refused = client.Send("REPLAY", "Q", 5s);
  ASSERT_TRUE(refused.has_value());
  EXPECT_FALSE(refused->ack);
  client.Send("EXIT", "", 5s);
  EXPECT_EQ(player.WaitForExit(10s), 0);
}
