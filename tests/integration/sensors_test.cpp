// The sample sensor slots end to end: the simulated MCU's readings become
// NMEA 2000 messages on the emulated primary bus (watched by zelcan, as any
// device on the bus would see them), and a display's switch-bank command
// switches the relay the simulator then reports.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>

#include "command/interprocess_client.h"
#include "n2k/pgn_environment.h"
#include "n2k/pgn_fluid.h"
#include "n2k/pgn_power.h"
#include "n2k/pgn_switch.h"
#include "n2k/pgn_windlass.h"
#include "tests/support/gateway_process.h"
#include "tests/support/mcusim_process.h"
#include "tests/support/node_script.h"
#include "tests/support/wait_until.h"

using namespace std::chrono_literals;

namespace {

constexpr auto Patience = 15s;

// Constant readings, so every value is known exactly. Slot N is TP N-1.
constexpr const char* Scenario =
    "tp 0 thermistor const 1.0\n"  // 25 C
    "tp 1 resistive const 135\n"   // US sender half way: 50 %
    "tp 2 currloop const 12\n"     // mid range: 950 hPa
    "tp 3 switch const 1\n"        // bilge pump on
    "tp 5 switch pulses 0.2 while 6\n"
    "tp 6 switch const 1\n"  // windlass paying out
    "tp 8 voltage const 12.6\n"
    "tp 9 thermocouple const 500\n"
    "tp 10 currloop const 8\n"    // fuel flow 25 L/h
    "tp 11 currloop const 12\n";  // 50 % humidity

// The display's command: bank 0, switch 2 on, the others unchanged.
constexpr const char* Deck_Light_On = "0DF20E19#00F7FFFFFFFFFFFF";

// The single-frame messages the dump saw from source `source`, newest last.
std::multimap<uint32_t, tN2kMsg> MessagesFrom(const std::string& dump, uint8_t source) {
  std::multimap<uint32_t, tN2kMsg> messages;
  std::istringstream lines(dump);
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find(" vcan0 ");
    const size_t hash = line.find('#');
    if (at == std::string::npos || hash == std::string::npos || hash != at + 15) continue;
    const uint32_t id = static_cast<uint32_t>(std::stoul(line.substr(at + 7, 8), nullptr, 16));
    if ((id & 0xFF) != source) continue;
    uint32_t pgn = (id >> 8) & 0x3FFFF;
    if (((pgn >> 8) & 0xFF) < 240) pgn &= 0x3FF00;  // addressed: the low byte is the destination
    const std::string hex = line.substr(hash + 1);
    tN2kMsg msg(source);
    msg.Init(static_cast<uint8_t>((id >> 26) & 7), pgn, source);
    for (size_t i = 0; i + 1 < hex.size() && msg.DataLen < 8; i += 2) {
      msg.Data[msg.DataLen++] = static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16));
    }
    messages.emplace(pgn, msg);
  }
  return messages;
}

std::optional<tN2kMsg> Last(const std::multimap<uint32_t, tN2kMsg>& messages, uint32_t pgn) {
  const auto [begin, end] = messages.equal_range(pgn);
  if (begin == end) return std::nullopt;
  return std::prev(end)->second;
}

// The gateway with the sample slots and the simulated MCU, a zelcan dump of
// the primary bus beside them.
struct Sensors : testing::Test {
  void SetUp() override {
    simulator.Dir().Write("scenario", Scenario);
    ASSERT_TRUE(simulator.Start({"--scenario", simulator.Dir().File("scenario"), "--cycle-ms", "50"}));
    gateway.Start(simulator.GatewayEnvironment());
    ASSERT_TRUE(ConnectAndStart(gateway, client)) << gateway.Stdout();
    dump.Start(ZEL_ZELCAN_BIN, {"dump", "vcan0", "--timeout", "60"}, gateway.Environment());
    EXPECT_TRUE(simulator.WaitForOutput("trace level 0\n", Patience)) << "no configuration pass";
    // The slowest PGN of the sample is the tank level, every 2.5 s: between two
    // of them every other periodic PGN has gone out at least once.
    const auto first = dump.WaitForOutput(" vcan0 19F21100#", Patience);
    ASSERT_TRUE(first) << "no 127505 from the gateway";
    ASSERT_TRUE(dump.WaitForOutput(" vcan0 19F21100#", Patience, *first + 1)) << "no second 127505";
  }
  // Ends gateway, dump and simulator; the dump's lines stay.
  void Stop() {
    client.Send("EXIT", "", 5s);
    EXPECT_EQ(gateway.WaitForExit(10s), 0);
    dump.Signal(SIGTERM);
    dump.WaitForExit(5s);
    simulator.Signal(SIGTERM);
    EXPECT_EQ(simulator.WaitForExit(10s), 0);
  }

  tMcuSimProcess simulator;
  tGatewayProcess gateway{true, tGatewayProcess::tSampleSlots::kept};
  tInterprocessClient client;
  tChildProcess dump;
};

}  // namespace

TEST_F(Sensors, SlotsBecomePgnsAndADisplaySwitchesTheRelay) {
  EXPECT_NE(gateway.Stdout().find("N2K:  Configuring slot12 (TP 11) as Humidity using 0\n"), std::string::npos)
      << gateway.Stdout();

  // A display switches the deck light (bank 0, switch 2); the simulated MCU sees the relay go on.
  tChildProcess display;
  display.Start(ZEL_ZELCAN_BIN, {"send", "vcan0", Deck_Light_On}, gateway.Environment());
  EXPECT_EQ(display.WaitForExit(10s), 0);
  EXPECT_TRUE(simulator.WaitForOutput("relay TP 4 ON\n", Patience)) << simulator.Stdout();
  EXPECT_TRUE(WaitUntil(
      [&] {
        const auto bank = Last(MessagesFrom(dump.Stdout(), 0), 127501);
        uint8_t instance = 0xFF;
        tN2kBinaryStatus status = 0;
        return bank && ZEL_ParseN2kPGN127501(*bank, instance, status) && N2kGetStatusOnBinaryStatus(status, 2) == 1;
      },
      Patience, 100ms))
      << "the bank reports the deck light on";

  const auto reply = client.Send("SLOTS", "", 5s);
  ASSERT_TRUE(reply && reply->ack && !reply->items.empty());
  EXPECT_NE(reply->items[0].value.find(R"("5":{"reading":"0.000000","status":"0","value":"1.000000"})"),
            std::string::npos)
      << reply->items[0].value;

  Stop();
  const auto messages = MessagesFrom(dump.Stdout(), 0);
  uint8_t sid = 0, instance = 0;
  double value = 0, other = 0, third = 0;

  const auto temperature = Last(messages, 130312);
  ASSERT_TRUE(temperature);
  tN2kTempSource temp_source{};
  ASSERT_TRUE(ParseN2kPGN130312(*temperature, sid, instance, temp_source, value, other));
  EXPECT_EQ(temp_source, N2kts_EngineRoomTemperature);
  EXPECT_NEAR(value, 298.15, 0.02);

  const auto tank = Last(messages, 127505);
  ASSERT_TRUE(tank);
  tN2kFluidType fluid{};
  ASSERT_TRUE(ZEL_ParseN2kPGN127505(*tank, instance, fluid, value, other));
  EXPECT_EQ(fluid, N2kft_Fuel);
  EXPECT_NEAR(value, 50.0, 0.01);
  EXPECT_NEAR(other, 0.2, 1e-4);

  const auto pressure = Last(messages, 130314);
  ASSERT_TRUE(pressure);
  tN2kPressureSource pressure_source{};
  ASSERT_TRUE(ParseN2kPGN130314(*pressure, sid, instance, pressure_source, value));
  EXPECT_NEAR(value, 95000, 1);
  const auto environment = Last(messages, 130310);
  ASSERT_TRUE(environment);
  ASSERT_TRUE(ParseN2kPGN130310(*environment, sid, value, other, third));
  EXPECT_NEAR(third, 95000, 100) << "atmospheric pressure";

  const auto battery = Last(messages, 127508);
  ASSERT_TRUE(battery);
  ASSERT_TRUE(ParseN2kPGN127508(*battery, instance, value, other, third, sid));
  EXPECT_NEAR(value, 12.6, 0.01);

  const auto exhaust = Last(messages, 130316);
  ASSERT_TRUE(exhaust);
  ASSERT_TRUE(ParseN2kPGN130316(*exhaust, sid, instance, temp_source, value, other));
  EXPECT_EQ(temp_source, N2kts_ExhaustGasTemperature);
  EXPECT_NEAR(value, 500, 0.01);

  const auto humidity = Last(messages, 130313);
  ASSERT_TRUE(humidity);
  tN2kHumiditySource humidity_source{};
  ASSERT_TRUE(ParseN2kPGN130313(*humidity, sid, instance, humidity_source, value, other));
  EXPECT_NEAR(value, 50, 0.01);

  const auto windlass = Last(messages, 128777);
  ASSERT_TRUE(windlass);
  windlassData_t rode;
  ASSERT_TRUE(ZEL_ParseN2kPGN128777(*windlass, rode));
  EXPECT_EQ(rode.ui8_windlassIdentifier, 1);
  EXPECT_EQ(rode.ui8_motionStatus, 1) << "deploying";
  EXPECT_GT(rode.f64_rodeCounter, 0.5);

  const auto bank = Last(messages, 127501);
  ASSERT_TRUE(bank);
  tN2kBinaryStatus status = 0;
  ASSERT_TRUE(ZEL_ParseN2kPGN127501(*bank, instance, status));
  EXPECT_EQ(N2kGetStatusOnBinaryStatus(status, 1), 1) << "the bilge pump";
  EXPECT_EQ(N2kGetStatusOnBinaryStatus(status, 2), 1) << "the deck light";
}

// The same messages read by a decoder written by others (canboatjs), in its
// units: what other devices on the boat will make of them.
TEST_F(Sensors, AnIndependentDecoderReadsTheSlots) {
  Stop();
  const tNodeScript decoder = FindNodeScript(ZEL_INTEROP_DIR "/decode.js");
  if (!decoder.skip_reason.empty()) GTEST_SKIP() << decoder.skip_reason;

  // zelcan's candump lines as the ASCII RAW lines the decoder reads.
  std::string ascii;
  std::istringstream lines(dump.Stdout());
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find(" vcan0 ");
    const size_t hash = line.find('#');
    if (at == std::string::npos || hash != at + 15) continue;
    ascii += "12:00:00.000 R " + line.substr(at + 7, 8);
    for (size_t i = hash + 1; i + 1 < line.size(); i += 2) {
      ascii += ' ';
      ascii += line.substr(i, 2);
    }
    ascii += '\n';
  }
  gateway.Home().Write("ascii-raw.txt", ascii);
  tChildProcess decode;
  decode.Start(decoder.node, {decoder.script, gateway.Home().File("ascii-raw.txt")}, {});
  ASSERT_EQ(decode.WaitForExit(60s), 0) << decode.Stderr();

  // The last decoded fields of each PGN the gateway (source 0) sent.
  std::map<uint32_t, nlohmann::json> fields;
  std::istringstream decoded(decode.Stdout());
  for (std::string line; std::getline(decoded, line);) {
    const auto message = nlohmann::json::parse(line);
    if (message.contains("problem") || message.value("src", -1) != 0) continue;
    fields[message.value("pgn", 0u)] = message["fields"];
  }
  struct tCheck {
    uint32_t pgn;
    const char* field;
    double expected;
    double tolerance;
  };
  const tCheck checks[] = {
      {130312, "actualTemperature", 298.15, 0.02},  // K
      {127505, "level", 50, 0.01},                  // %
      {127505, "capacity", 200, 0.1},               // L
      {130314, "pressure", 95000, 1},               // Pa
      {130310, "atmosphericPressure", 95000, 100},
      {127508, "voltage", 12.6, 0.01},       // V
      {130316, "temperature", 500, 0.01},    // K
      {130313, "actualHumidity", 50, 0.01},  // %
      {127489, "fuelRate", 25, 0.1},         // L/h
  };
  for (const tCheck& check : checks) {
    SCOPED_TRACE(std::to_string(check.pgn) + " " + check.field);
    ASSERT_TRUE(fields.contains(check.pgn)) << decode.Stdout();
    const nlohmann::json& f = fields[check.pgn];
    ASSERT_TRUE(f.contains(check.field) && f[check.field].is_number()) << f.dump();
    EXPECT_NEAR(f[check.field].get<double>(), check.expected, check.tolerance) << f.dump();
  }
  ASSERT_TRUE(fields.contains(127501));
  EXPECT_EQ(fields[127501].value("indicator1", ""), "On") << "the bilge pump";
}
