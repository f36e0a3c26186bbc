// The engine and accessory gateways end to end: j1939sim's engines, fuel-flow
// meters and battery monitors on the emulated can1 (and its J1587 engine on a
// pseudo-terminal) against the real gateway. What the gateway sends on the
// emulated primary bus is watched by zelcan and decoded here by hand from the
// NMEA 2000 field layouts; the expected values are worked by hand from what
// j1939sim sends (--steady) and the J1939 resolutions.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "command/interprocess_client.h"
#include "tests/support/config_text.h"
#include "tests/support/gateway_process.h"
#include "tests/support/j1939sim_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

using namespace std::chrono_literals;

namespace {

constexpr auto Patience = 20s;
constexpr uint8_t Gateway_Source = 0;  // the sample's NMEA/source, alone on the test's primary bus

// The gateway's messages from a candump log of vcan0, fast packets (PGNs in
// `fast`) put together from their frames: the first frame holds the length
// and 6 bytes, the others 7, each behind its sequence byte.
std::multimap<uint32_t, std::vector<uint8_t>> GatewayMessages(const std::string& dump,
                                                              const std::vector<uint32_t>& fast) {
  std::multimap<uint32_t, std::vector<uint8_t>> messages;
  std::map<uint32_t, std::pair<size_t, std::vector<uint8_t>>> building;  // by PGN: length, bytes so far
  std::istringstream lines(dump);
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find(" vcan0 ");
    const size_t hash = line.find('#');
    if (at == std::string::npos || hash != at + 15) continue;
    const uint32_t id = static_cast<uint32_t>(std::stoul(line.substr(at + 7, 8), nullptr, 16));
    if ((id & 0xFF) != Gateway_Source) continue;
    const uint32_t pgn = (id >> 8) & 0x3FFFF;
    std::vector<uint8_t> data;
    for (size_t i = hash + 1; i + 1 < line.size(); i += 2) {
      data.push_back(static_cast<uint8_t>(std::stoul(line.substr(i, 2), nullptr, 16)));
    }
    if (std::find(fast.begin(), fast.end(), pgn) == fast.end()) {
      messages.emplace(pgn, data);
      continue;
    }
    if (data.size() != 8) continue;
    auto& [length, bytes] = building[pgn];
    if ((data[0] & 0x1F) == 0) {
      length = data[1];
      bytes.assign(data.begin() + 2, data.end());
    } else if (length > 0) {
      bytes.insert(bytes.end(), data.begin() + 1, data.end());
    }
    if (length > 0 && bytes.size() >= length) {
      bytes.resize(length);
      messages.emplace(pgn, bytes);
      length = 0;
    }
  }
  return messages;
}

// The newest message of the PGN whose first byte (the instance) is `instance`.
std::optional<std::vector<uint8_t>> Newest(const std::multimap<uint32_t, std::vector<uint8_t>>& messages, uint32_t pgn,
                                           uint8_t instance) {
  std::optional<std::vector<uint8_t>> newest;
  const auto [begin, end] = messages.equal_range(pgn);
  for (auto it = begin; it != end; ++it) {
    if (!it->second.empty() && it->second[0] == instance) newest = it->second;
  }
  return newest;
}

// A little-endian field of 1, 2 or 4 bytes.
double Field(const std::vector<uint8_t>& data, size_t at, int bytes) {
  uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | data.at(at + static_cast<size_t>(i));
  return value;
}

// The gateway with the sample configuration changed by `edit`, a zelcan dump
// of its primary bus, and j1939sim.
class EngineGateways : public testing::Test {
 protected:
  template <typename Edit>
  void StartGateway(Edit&& edit, const std::vector<std::string>& env = {}) {
    std::string config = gateway.Home().Read("ZELConfig.xml");
    edit(config);
    gateway.Home().Write("ZELConfig.xml", config);
    gateway.AddBus("can1");
    gateway.Start(env);
    ASSERT_TRUE(ConnectAndStart(gateway, client)) << gateway.Stdout();
    dump.Start(ZEL_ZELCAN_BIN, {"dump", "vcan0", "--timeout", "100"}, gateway.Environment());
  }
  // The messages seen so far.
  std::multimap<uint32_t, std::vector<uint8_t>> Messages() {
    return GatewayMessages(dump.Stdout(), {127489, 127498, 127513});
  }
  // Waits until the gateway has sent the PGN for the instance.
  bool WaitForMessage(uint32_t pgn, uint8_t instance, std::chrono::milliseconds timeout = Patience) {
    return WaitUntil([&] { return Newest(Messages(), pgn, instance).has_value(); }, timeout, 200ms);
  }
  ~EngineGateways() override {
    if (gateway.Started()) {
      client.Send("EXIT", "", 5s);
      gateway.WaitForExit(10s);
    }
    for (tChildProcess* child : {static_cast<tChildProcess*>(&sim), &dump}) {
      if (!child->Started()) continue;
      child->Signal(SIGTERM);
      child->WaitForExit(10s);
    }
  }

  tGatewayProcess gateway;
  tInterprocessClient client;
  tJ1939SimProcess sim;
  tChildProcess dump;
};

// One NMEA 2000 field of one engine's message, raw, worked by hand.
struct tEngineField {
  const char* name;
  uint32_t pgn;
  size_t at;
  int bytes;
  double engine[2];  // engines 1 and 2 (instances 0 and 1)
  double tolerance;
};

}  // namespace

// Two engines (addresses 0 and 1) found by auto-configuration, both with a low
// oil pressure code; every value of the four engine PGNs checked.
TEST_F(EngineGateways, J1939EnginesAreFoundAndSentOnThePrimaryBus) {
  StartGateway([](std::string& config) {
    SetElement(config, "bus", "bridge_type", "");
    SetElement(config, "j1939", "source", "J1939");
  });
  EXPECT_TRUE(gateway.WaitForOutput("N2K:  Using can1 for J1939 socket\n", Patience)) << gateway.Stdout();
  ASSERT_TRUE(sim.Start({"--engines", "2", "--steady", "--fault", "100:1"}, gateway.Environment())) << sim.Stderr();
  // The gateway looks for a new engine every 12 s.
  ASSERT_TRUE(gateway.WaitForOutput("N2K:  J1939 AutoConfiguration - New engine at 0\n", 30s)) << gateway.Stdout();
  ASSERT_TRUE(gateway.WaitForOutput("N2K:  J1939 AutoConfiguration - New engine at 1\n", 30s)) << gateway.Stdout();
  // The slowest, 127498, comes once the engines have answered the requests for VIN and rated speed.
  ASSERT_TRUE(WaitForMessage(127498, 1)) << "no 127498 of engine 2";

  const auto report = client.Send("J1939", "0", 5s);
  ASSERT_TRUE(report && report->ack);
  std::multimap<std::string, std::string> pairs;
  for (const tReplyItem& item : report->items) pairs.emplace(item.key, item.value);
  EXPECT_EQ(pairs.find("engine1")->second, "active");
  EXPECT_EQ(pairs.find("engine2")->second, "active");
  std::vector<std::string> sources;
  for (auto [it, end] = pairs.equal_range("source"); it != end; ++it) sources.push_back(it->second);
  EXPECT_NE(std::find(sources.begin(), sources.end(), "0"), sources.end());
  EXPECT_NE(std::find(sources.begin(), sources.end(), "1"), sources.end());

  const auto messages = Messages();
  // j1939sim --steady: engine 1 (engine 2 where it differs). EEC1 1500 (1600) rpm =
  // raw 12000 (12800) x 0.125; IC1 boost raw 75 x 2 kPa; EFL/P1 oil raw 87 x 4 kPa,
  // fuel delivery raw 75 x 4 kPa, coolant raw 50 x 2 kPa; ET1 coolant raw 125 - 40 C,
  // oil raw 11792 x 0.03125 - 273 C = 95.5 C; VEP electrical raw 280 x 0.05 V; LFE
  // raw 500 (600) x 0.05 L/h; hours raw 24690 (26690) x 0.05 h; EEC2 load 45 %; EEC1
  // torque raw 165 - 125 %; TRF1 oil raw 100 x 16 kPa, raw 10976 x 0.03125 - 273 C;
  // EEC4 rated speed raw 22400 x 0.125 rpm.
  const tEngineField fields[] = {
      {"speed, 0.25 rpm", 127488, 1, 2, {6000, 6400}, 0},
      {"boost, 100 Pa", 127488, 3, 2, {1500, 1500}, 0},
      {"oil pressure, 100 Pa", 127489, 1, 2, {3480, 3480}, 0},
      {"oil temperature, 0.1 K", 127489, 3, 2, {3686.5, 3686.5}, 0.5},
      {"coolant temperature, 0.01 K", 127489, 5, 2, {35815, 35815}, 0},
      {"alternator potential, 0.01 V", 127489, 7, 2, {1400, 1400}, 0},
      {"fuel rate, 0.1 L/h", 127489, 9, 2, {250, 300}, 0},
      {"hours, s", 127489, 11, 4, {4444200, 4804200}, 0},
      {"coolant pressure, 100 Pa", 127489, 15, 2, {1000, 1000}, 0},
      {"fuel pressure, 1000 Pa", 127489, 17, 2, {300, 300}, 0},
      {"status 1: low oil pressure", 127489, 20, 2, {0x0004, 0x0004}, 0},
      {"load, %", 127489, 24, 1, {45, 45}, 0},
      {"torque, %", 127489, 25, 1, {40, 40}, 0},
      {"transmission oil pressure, 100 Pa", 127493, 2, 2, {16000, 16000}, 0},
      {"transmission oil temperature, 0.1 K", 127493, 4, 2, {3431.5, 3431.5}, 0.5},
      {"rated speed, 0.25 rpm", 127498, 1, 2, {11200, 11200}, 0},
  };
  for (uint8_t instance = 0; instance < 2; ++instance) {
    for (const tEngineField& field : fields) {
      SCOPED_TRACE(std::to_string(field.pgn) + " " + field.name + " of instance " + std::to_string(instance));
      const auto message = Newest(messages, field.pgn, instance);
      ASSERT_TRUE(message);
      ASSERT_GE(message->size(), field.at + static_cast<size_t>(field.bytes));
      EXPECT_NEAR(Field(*message, field.at, field.bytes), field.engine[instance], field.tolerance);
    }
    const auto transmission = Newest(messages, 127493, instance);
    EXPECT_EQ(transmission->at(1) & 3, 0) << "gear forward (ETC2 current gear raw 126)";
    // 127498: instance, rated speed, then the VIN as text with its length and encoding bytes.
    const auto statics = Newest(messages, 127498, instance);
    ASSERT_GT(statics->size(), 5U);
    const size_t vin_length = statics->at(3);
    ASSERT_GE(vin_length, 2U);
    ASSERT_GE(statics->size(), 3 + vin_length);
    const std::string vin(statics->begin() + 5, statics->begin() + 3 + static_cast<long>(vin_length));
    EXPECT_EQ(vin.rfind("ZELSIMENGINE0000" + std::to_string(instance + 1), 0), 0U) << vin;
  }
}

// Digital sensors: two fuel-flow meters start at 111 and are moved apart, a
// battery monitor at 141 is moved into its range; both reports list them and
// their PGNs carry the sample's engine (supply 1001 minus return 1002) and
// battery (5001).
TEST_F(EngineGateways, FuelMetersAndBatteryMonitorsAreMovedAndReported) {
  StartGateway([](std::string& config) { SetElement(config, "bus", "bridge_type", "DS"); });
  EXPECT_TRUE(gateway.WaitForOutput("N2K:  Using can1 for J1939 socket\n", Patience)) << gateway.Stdout();
  ASSERT_TRUE(
      sim.Start({"--engines", "0", "--steady", "--dfm", "1001", "--dfm", "1002", "--kbm", "5001@141:configured"},
                gateway.Environment()))
      << sim.Stderr();
  ASSERT_TRUE(sim.WaitForOutput("j1939sim: KBM 5001 moved from 141 to 142\n", Patience)) << gateway.Stdout();
  const auto first = sim.WaitForOutput("j1939sim: DFM 1001 moved from 111 to ", Patience);
  const auto second = sim.WaitForOutput("j1939sim: DFM 1002 moved from 111 to ", Patience);
  ASSERT_TRUE(first && second) << sim.Stdout() << gateway.Stdout();
  const std::string out = sim.Stdout();
  const std::string to_first = out.substr(*first + 37, out.find('\n', *first) - *first - 37);
  const std::string to_second = out.substr(*second + 37, out.find('\n', *second) - *second - 37);
  EXPECT_NE(to_first, to_second);

  // The meters' passports give their new addresses once the gateway has learnt them.
  std::string dfm;
  EXPECT_TRUE(WaitUntil(
      [&] {
        const auto reply = client.Send("DFM", "", 5s);
        dfm = reply && reply->ack && !reply->items.empty() ? reply->items[0].value : "";
        return dfm.find(R"("address":")" + to_first + "\"") != std::string::npos &&
               dfm.find(R"("address":")" + to_second + "\"") != std::string::npos;
      },
      Patience, 500ms))
      << dfm;
  EXPECT_NE(dfm.find(R"("1001":{)"), std::string::npos) << dfm;
  EXPECT_NE(dfm.find(R"("1002":{)"), std::string::npos) << dfm;
  std::string kbm;
  EXPECT_TRUE(WaitUntil(
      [&] {
        const auto reply = client.Send("KBM", "", 5s);
        kbm = reply && reply->ack && !reply->items.empty() ? reply->items[0].value : "";
        return kbm.find(R"("KBM5001":{)") != std::string::npos && kbm.find(R"("address":142)") != std::string::npos;
      },
      Patience, 500ms))
      << kbm;

  // Net flow 40 - 25 L/h with calibration factor 1: 127489 fuel rate 0.1 L/h.
  ASSERT_TRUE(WaitForMessage(127489, 0)) << gateway.Stdout();
  EXPECT_NEAR(Field(*Newest(Messages(), 127489, 0), 9, 2), 150, 1);
  // The battery: 127508 instance 0, voltage 12.8 V in 0.01 V.
  ASSERT_TRUE(WaitForMessage(127508, 0)) << gateway.Stdout();
  EXPECT_NEAR(Field(*Newest(Messages(), 127508, 0), 1, 2), 1280, 1);
}

// A J1587 engine on the serial port: MID 128 engine speed 1500 rpm (PID 190,
// raw 6000 x 0.25) becomes 127488 of instance 0.
TEST_F(EngineGateways, J1587EngineSpeedComesThroughTheSerialPort) {
  tTempDir serial;
  const std::string port = serial.File("j1587");
  ASSERT_TRUE(sim.Start({"--engines", "1", "--steady", "--j1587", port}, {})) << sim.Stderr();
  StartGateway([](std::string& config) { SetElement(config, "j1939", "source", "J1587"); }, {"ZEL_SERIAL=" + port});
  EXPECT_TRUE(gateway.WaitForOutput("N2K:  Initializing J1587 Engine Gateway\n", Patience)) << gateway.Stdout();
  ASSERT_TRUE(WaitForMessage(127488, 0)) << gateway.Stdout();
  EXPECT_EQ(Field(*Newest(Messages(), 127488, 0), 1, 2), 6000);
  const auto report = client.Send("J1939", "0", 5s);
  ASSERT_TRUE(report && report->ack);
  bool engine = false;
  for (const tReplyItem& item : report->items) engine |= item.key == "engine" && item.value == "Engine1";
  EXPECT_TRUE(engine) << "the J1587 engine is active";
}
