// The J1587 engines: the serial stream cut into messages and parameters, the
// parameters into the engine model, the engines out as engine PGNs, and the
// serial port taken from NMEA 0183 when the engines are chosen.
#include "engines/j1587.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/modules.h"
#include "bridge/dispatch.h"
#include "core/clock.h"
#include "core/config.h"
#include "engines/engine_commands.h"
#include "engines/engines_module.h"
#include "n0183/n0183_module.h"
#include "n0183/n0183_sources.h"
#include "n2k/pgn_engine.h"
#include "platform/pseudo_terminal.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace {

using tBytes = std::vector<uint8_t>;

// A message: the MID, the bytes, and the checksum that makes the sum zero.
tBytes Message(uint8_t mid, const tBytes& bytes) {
  // Byte by byte: GCC 12 at -O3 takes a range insert into a one-byte vector for an overflow.
  tBytes message;
  // Room for the MID, every data byte and the checksum, so none of the pushes below reallocates.
  message.reserve(bytes.size() + 2);
  message.push_back(mid);
  for (uint8_t b : bytes) message.push_back(b);
  uint8_t sum = 0;
  // Sums the MID and data modulo 256; appending the negation makes the whole message sum to zero.
  // Example: 128 + 190 + 0x40 + 0x1F = 413, which is 157 modulo 256, so the checksum is 256 - 157
  // = 99 = 0x63, the byte written out by hand in the first stream case.
  for (uint8_t b : message) sum = static_cast<uint8_t>(sum + b);
  message.push_back(static_cast<uint8_t>(-sum));
  return message;
}

// Concatenates messages or raw bytes into one stream, in order, with nothing between them.
tBytes Join(const std::vector<tBytes>& parts) {
  tBytes all;
  for (const tBytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Holds what one successful Get leaves in the port's MID, PID, DATA and DATA_len; the defaulted ==
// lets EXPECT_EQ compare whole vectors of them.
struct tParameter {
  uint8_t mid, pid;
  uint32_t data;
  int len;
  bool operator==(const tParameter&) const = default;
};

// gtest picks this up to print a failing parameter as its four numbers instead of raw bytes.
void PrintTo(const tParameter& p, std::ostream* os) {
  *os << "{" << int(p.mid) << "," << int(p.pid) << "," << p.data << "," << p.len << "}";
}

// Everything the stream gives, fed in pieces of `chunk` bytes, then the line
// goes quiet.
std::vector<tParameter> Walk(const tBytes& stream, size_t chunk) {
  // A fresh port for every walk, so no bytes or parameters carry over from an earlier case.
  tJ1587Serial port;
  std::vector<tParameter> got;
  // Drains every parameter Get can give right now; Get returning false ends the loop until more
  // bytes arrive.
  const auto take = [&] {
    while (port.Get()) got.push_back({port.MID, port.PID, port.DATA, port.DATA_len});
  };
  // The offset moves on by what Feed reports taken, so bytes it does not accept in one call are
  // offered again in the next, starting where it stopped.
  for (size_t at = 0; at < stream.size();) {
    at += port.Feed(stream.data() + at, std::min(chunk, stream.size() - at));
    take();
  }
  // Signals the end of the stream, and take runs once more so anything Get yields only after the
  // quiet is also collected.
  port.LineQuiet();
  take();
  return got;
}

TEST(J1587Stream, CutsMessagesAndParameters) {
  // 0x40, 0x1F is the little-endian 0x1F40 that the expected parameters carry as DATA.
  const tBytes speed = Message(128, {190, 0x40, 0x1F});
  // Each case names itself, gives the raw stream and lists the parameters it must yield; a length
  // other than 1, 2 or 4 comes out with DATA 0xFFFFFFFF and the length kept.
  struct tCase {
    const char* name;
    tBytes stream;
    std::vector<tParameter> expected;
  } cases[] = {
      {"the engine speed message", {128, 190, 0x40, 0x1F, 0x63}, {{128, 190, 0x1F40, 2}}},
      {"one byte, two bytes and a length byte in one message",
       Message(128, {110, 212, 190, 0x40, 0x1F, 247, 4, 0x10, 0x27, 0, 0}),
       {{128, 110, 212, 1}, {128, 190, 0x1F40, 2}, {128, 247, 10000, 4}}},
      {"a wrong checksum is skipped, the next message is read",
       Join({{128, 190, 0x40, 0x1F, 0x64}, Message(128, {110, 100})}),
       {{128, 110, 100, 1}}},
      {"noise and zero bytes before a message", Join({{0, 0, 7, 0, 0}, speed}), {{128, 190, 0x1F40, 2}}},
      {"a length other than 1, 2 or 4 gives no value",
       Message(128, {200, 3, 1, 2, 3, 110, 50}),
       {{128, 200, 0xFFFFFFFF, 3}, {128, 110, 50, 1}}},
      {"a length past the checksum ends the message",
       Join({Message(128, {110, 50, 250, 9, 1}), speed}),
       {{128, 110, 50, 1}, {128, 190, 0x1F40, 2}}},
      {"two data bytes where one is left end the message",
       Join({Message(128, {110, 50, 190, 1}), speed}),
       {{128, 110, 50, 1}, {128, 190, 0x1F40, 2}}},
      {"a length byte in the checksum's place ends the message",
       Join({Message(128, {247}), speed}),
       {{128, 190, 0x1F40, 2}}},
  };
  for (const tCase& c : cases) {
    // One Feed with the whole stream: the message boundaries are only those in the bytes.
    EXPECT_EQ(Walk(c.stream, c.stream.size()), c.expected) << c.name;
    // Reads end anywhere: a message split between two reads is kept whole.
    EXPECT_EQ(Walk(c.stream, 1), c.expected) << c.name << " (byte by byte)";
  }
}

// Bytes that never sum to zero are given up one at a time: the buffer never
// fills with them, and what follows is still read.
TEST(J1587Stream, LongNoiseDoesNotStallTheBuffer) {
  // 5000 filler bytes ahead of one valid message; fed 700 at a time, the filler spans several Feed
  // calls before the message arrives.
  tBytes stream(5000, 1);
  const tBytes speed = Message(128, {190, 0x40, 0x1F});
  stream.insert(stream.end(), speed.begin(), speed.end());
  EXPECT_EQ(Walk(stream, 700), (std::vector<tParameter>{{128, 190, 0x1F40, 2}}));
}

TEST(J1587Stream, CatalogOfPairsIsSortedAndPrintedAtMost21Times) {
  tJ1587Serial port;
  // Four parameters but only three pairs: MID 128 with PID 110 comes twice and must be listed
  // once.
  const tBytes stream = Join({Message(175, {190, 1, 2}), Message(128, {190, 1, 2, 110, 3}), Message(128, {110, 4})});
  port.Feed(stream.data(), stream.size());
  // Draining Get is what records the pairs; the body is empty on purpose.
  while (port.Get()) {
  }
  // The first call reports that pairs were added and clears that state, so an immediate second
  // call reports none.
  EXPECT_TRUE(port.TakeNewPairs());
  EXPECT_FALSE(port.TakeNewPairs());
  testing::internal::CaptureStdout();
  port.PrintCatalog();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "N2K: Observed J1587 Messages\n MID = 128  PID = 110\n MID = 128  PID = 190\n MID = 175  PID = 190\n");
  testing::internal::CaptureStdout();
  // The print above already used one of the allowed prints, so of these thirty calls only
  // Catalog_Prints - 1 print the header and the rest print nothing.
  for (int i = 0; i < 30; ++i) port.PrintCatalog();
  const std::string more = testing::internal::GetCapturedStdout();
  int headers = 0;
  // Counts each occurrence of "Observed", searching again from one past the last hit.
  for (size_t at = more.find("Observed"); at != std::string::npos; at = more.find("Observed", at + 1)) ++headers;
  EXPECT_EQ(headers, tJ1587Serial::Catalog_Prints - 1);
}

// A pseudo-terminal stands for the serial line; the test writes the far end.
class J1587Engines : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(line_.Open());
    // The gateway opens the slave side; the test writes the master side through line_.
    path_ = line_.SlavePath();
    ResetConfigurationStore();
    // Every N2K message the code sends passes through this tap and is kept in sent_ for
    // RapidInstances.
    ProcessN2k_Tap = [this](const tN2kMsg& msg) { sent_.push_back(msg); };
  }
  void TearDown() override {
    // The tap captures this fixture, so it is cleared before the fixture goes away.
    ProcessN2k_Tap = nullptr;
    ResetConfigurationStore();
  }
  void Config(const std::string& j1939) {
    // Wraps the fragment in the j1939 element of a fresh ZELConfig.xml in the temp dir and loads
    // it.
    dir_.Write("ZELConfig.xml", "<ZEL><j1939>" + j1939 + "</j1939></ZEL>");
    ASSERT_TRUE(configuration.TryLoad(dir_.File("ZELConfig.xml").c_str()));
  }
  void FromEngine(const tBytes& bytes) {
    // The whole message must go out in one write, or the gateway could read it split.
    ASSERT_EQ(line_.Write(bytes.data(), bytes.size()), static_cast<long>(bytes.size()));
  }
  // Reads until the engine's speed is what the line said.
  static bool ReadUntilSpeed(tEngines_J1587& gateway, int engine, double rpm) {
    // Polls for up to 2 s, every 2 ms, parsing whatever has reached the pseudo-terminal each time.
    return WaitUntil(
        [&] {
          gateway.ParseMessages();
          auto& speed = gateway.Engine[engine].EngineData.SPN190_Engine_Speed;
          // Fresh matters too: an old value equal to rpm would not show that this write was read.
          return speed.Fresh() && speed.value == rpm;
        },
        std::chrono::seconds(2), std::chrono::milliseconds(2));
  }
  // The instances of the 127488 messages sent since the last call.
  std::vector<int> RapidInstances() {
    std::vector<int> instances;
    for (const tN2kMsg& msg : sent_) {
      uint8_t instance;
      double speed, boost;
      int8_t trim;
      // Only well-formed 127488 messages count; other PGNs are passed over.
      if (msg.PGN == 127488 && ZEL_ParseN2kPGN127488(msg, instance, speed, boost, trim)) instances.push_back(instance);
    }
    // Cleared so the next call reports only what was sent after this one.
    sent_.clear();
    return instances;
  }

  tPseudoTerminal line_;
  std::string path_;
  tTempDir dir_;
  std::vector<tN2kMsg> sent_;
};

TEST_F(J1587Engines, DecodesEachKnownParameterIntoItsEngine) {
  Config("");
  using tItem = tBoatDataItem<double> tEngineData::*;
  // Each case is one message with a single parameter; results are in SI units. Examples: speed
  // 0x1F40 = 8000 counts of 0.25 rpm = 2000; rated speed 0x2260 = 8800 x 0.25 = 2200; coolant 212
  // F = 100 C = 373.15 K; battery 0x0118 = 280 x 0.05 V = 14 V; oil pressure 40 counts to 138000
  // Pa, 3450 Pa each. MID 128 fills engine 0, MID 175 engine 1.
  struct tCase {
    uint8_t mid;
    tBytes parameter;
    int engine;
    tItem item;
    double expected;
  } cases[] = {
      {128, {190, 0x40, 0x1F}, 0, &tEngineData::SPN190_Engine_Speed, 2000},
      {175, {190, 0x40, 0x1F}, 1, &tEngineData::SPN190_Engine_Speed, 2000},
      {128, {189, 0x60, 0x22}, 0, &tEngineData::SPN189_Rated_Speed, 2200},
      {128, {110, 212}, 0, &tEngineData::SPN110_Coolant_Temperature, 373.15},
      {128, {100, 40}, 0, &tEngineData::SPN100_Oil_Pressure, 138000},
      {128, {94, 10}, 0, &tEngineData::SPN94_Fuel_Pressure, 34500},
      {128, {102, 100}, 0, &tEngineData::SPN102_Turbo_Boost, 86200},
      {128, {109, 10}, 0, &tEngineData::SPN109_Coolant_Pressure, 8620},
      // -200 quarter degrees: -50 F
      {128, {175, 0x38, 0xFF}, 0, &tEngineData::SPN175_Oil_Temperature, 273.15 - 82 * 5.0 / 9},
      // 1000 x 16.428e-6 L/s = 0.016428 L/s = 59.1408 L/h
      {128, {183, 0xE8, 0x03}, 0, &tEngineData::SPN183_Fuel_Rate, 59.1408},
      {128, {158, 0x18, 0x01}, 0, &tEngineData::SPN158_Battery_Voltage, 14},
      {128, {168, 0x08, 0x02}, 0, &tEngineData::SPN168_Electrical_Voltage, 26},
      // 10000 x 0.05 h = 500 h
      {128, {247, 4, 0x10, 0x27, 0, 0}, 0, &tEngineData::SPN247_Total_Hours, 1800000},
      // the transmission reports for engine #1
      {130, {127, 10}, 0, &tEngineData::SPN127_Transmission_Oil_Pressure, 138000},
      // 800 quarter degrees: 200 F
      {130, {177, 0x20, 0x03}, 0, &tEngineData::SPN177_Transmission_Oil_Temperature, 273.15 + 168 * 5.0 / 9},
  };
  for (const tCase& c : cases) {
    // A new gateway per case, so freshness left by an earlier case cannot pass this one.
    tEngines_J1587 gateway(path_);
    const tBytes message = Message(c.mid, c.parameter);
    // Fed straight into the parser, bypassing the pseudo-terminal, so no waiting is needed.
    gateway.J1587Serial.Feed(message.data(), message.size());
    gateway.ParseMessages();
    auto& item = gateway.Engine[c.engine].EngineData.*c.item;
    EXPECT_TRUE(item.Fresh()) << int(c.mid) << "/" << int(c.parameter[0]);
    // Relative tolerance for the large pressures and hours, floored at 1e-6 absolute for small
    // values.
    EXPECT_NEAR(item.value, c.expected, 1e-6 * std::max(1.0, std::abs(c.expected)))
        << int(c.mid) << "/" << int(c.parameter[0]);
    // With two engines, 1 - c.engine is the other one, which must stay untouched.
    EXPECT_FALSE((gateway.Engine[1 - c.engine].EngineData.*c.item).Fresh())
        << int(c.mid) << "/" << int(c.parameter[0]) << " reached the other engine";
  }

  tEngines_J1587 gateway(path_);
  // Only MID 128's percent load counts here: MID 140 sends speed and coolant, MID 130 sends speed
  // (not one of its two transmission parameters) and PID 200 is unknown, so none of these may land
  // in any engine.
  const tBytes stream = Join({Message(128, {92, 200}), Message(140, {190, 0x40, 0x1F, 110, 212}),
                              Message(130, {190, 0x40, 0x1F}), Message(128, {200, 3, 1, 2, 3})});
  gateway.J1587Serial.Feed(stream.data(), stream.size());
  gateway.ParseMessages();
  EXPECT_EQ(gateway.Engine[0].EngineData.SPN92_Percent_Load.value, 100);  // half a percent a bit
  for (tEngine& engine : gateway.Engine) {
    EXPECT_FALSE(engine.EngineData.SPN190_Engine_Speed.Fresh());
    EXPECT_FALSE(engine.EngineData.SPN110_Coolant_Temperature.Fresh());
  }
}

// Each engine sends under its own settings and instance, and only once it
// has been heard, until its speed ages out.
TEST_F(J1587Engines, EachHeardEngineSendsUnderItsOwnSettings) {
  // Time moves only when the test advances it, so freshness and the age-out below are exact.
  zel::tScopedManualClock clock;
  Config(
      "<instance>3</instance>"
      "<Engine1><is_active>True</is_active><PGN127488>Enable</PGN127488></Engine1>"
      "<Engine2><is_active>True</is_active><PGN127488>Enable</PGN127488></Engine2>");
  testing::internal::CaptureStdout();
  tEngines_J1587 gateway(path_);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("N2K:  Initializing J1587 Engine Gateway"), std::string::npos);

  // Heard from MID 128: engine #1, 2000 rpm.
  FromEngine(Message(128, {190, 0x40, 0x1F}));
  ASSERT_TRUE(ReadUntilSpeed(gateway, 0, 2000));
  gateway.CheckAll();
  EXPECT_EQ(RapidInstances(), std::vector<int>{3});  // engine #2 not heard: silent

  // 0x1C20 = 7200 quarter rpm = 1800 rpm, from MID 175: engine #2.
  FromEngine(Message(175, {190, 0x20, 0x1C}));
  ASSERT_TRUE(ReadUntilSpeed(gateway, 1, 1800));
  // A second on, both heard engines send on the next CheckAll.
  clock.Advance(std::chrono::seconds(1));
  gateway.CheckAll();
  EXPECT_EQ(RapidInstances(), (std::vector<int>{3, 1}));  // engine #2's instance defaults to its index

  // 32 s after the last speeds, no engine counts as heard, so CheckAll sends nothing.
  clock.Advance(std::chrono::seconds(31));
  gateway.CheckAll();
  EXPECT_EQ(RapidInstances(), std::vector<int>{});
}

TEST_F(J1587Engines, AnEngineWithoutItsOwnSettingsSendsNothing) {
  // Only Engine1 has settings, with no instance element.
  Config("<Engine1><is_active>True</is_active><PGN127488>Enable</PGN127488></Engine1>");
  tEngines_J1587 gateway(path_);
  FromEngine(Join({Message(128, {190, 0x40, 0x1F}), Message(175, {190, 0x40, 0x1F})}));
  ASSERT_TRUE(ReadUntilSpeed(gateway, 1, 2000));
  gateway.CheckAll();
  // Both engines were heard, yet only engine #1 sends, under instance 0.
  EXPECT_EQ(RapidInstances(), std::vector<int>{0});
}

TEST_F(J1587Engines, UnopenedPortIsToldAndDecodesNothing) {
  Config("");
  testing::internal::CaptureStdout();
  // A path that does not exist, so the constructor cannot open a port.
  tEngines_J1587 gateway(dir_.File("no-such-port"));
  gateway.ParseMessages();
  gateway.CheckAll();
  const std::string console = testing::internal::GetCapturedStdout();
  EXPECT_NE(console.find("N2K:  Unable to open J1587 serial port"), std::string::npos);
  EXPECT_NE(console.find("N2K:  Serial port is not opened for J1587 Engine Gateway"), std::string::npos);
  // Nothing decoded and nothing sent.
  EXPECT_TRUE(sent_.empty());
}

TEST_F(J1587Engines, TheJ1939ReportOfTheJ1587Engines) {
  Config("");
  // Global state, reset at the end of the test.
  J1587_Gateway_Enabled = true;
  tReply reply;
  // No gateway object exists yet, so the report is refused.
  EXPECT_FALSE(Command_J1939("0", reply)) << "no engines";
  // The command reads this global gateway.
  Engines_J1587 = std::make_unique<tEngines_J1587>(path_);
  FromEngine(Message(128, {190, 0x40, 0x1F}));
  ASSERT_TRUE(ReadUntilSpeed(*Engines_J1587, 0, 2000));

  EXPECT_TRUE(Command_J1939("0", reply));
  // Engine 1 active after its speed was heard; engine 2 inactive; the chosen engine is Engine1.
  EXPECT_EQ(reply.Bytes(), "!!!!!1engine1!!!!!2active!!!!!1engine2!!!!!2inactive!!!!!1engine!!!!!2Engine1");
  reply.Clear();
  EXPECT_TRUE(Command_J1939("11", reply));
  // The first six bytes are the "!!!!!J" mark that the reply for engine 2 below also shows.
  const std::string json = reply.Bytes().substr(6);  // after the JSON mark
  EXPECT_EQ(nlohmann::json::parse(json)["engine"]["speed_rpm"], "2000.000000");
  reply.Clear();
  EXPECT_TRUE(Command_J1939("12", reply));
  EXPECT_EQ(reply.Bytes(), "!!!!!J{\"engine\":{\"active\":\"False\",\"dtc\":[],\"instance\":\"1\"}}\n");
  EXPECT_FALSE(Command_J1939("1", reply)) << "no engine chosen";
  EXPECT_FALSE(Command_J1939("21", reply)) << "trouble codes are J1939's";

  // Replaced by a gateway whose port cannot open: the report is refused again.
  Engines_J1587 = std::make_unique<tEngines_J1587>(dir_.File("no-such-port"));
  EXPECT_FALSE(Command_J1939("0", reply)) << "port not open";
  // Both globals are cleared so later tests start without a gateway.
  Engines_J1587.reset();
  J1587_Gateway_Enabled = false;
}

// The gateway selection runs before the NMEA 0183 switches, so the serial
// port goes to the J1587 engines and is not opened for sentences.
TEST_F(J1587Engines, J1587SelectionTakesTheSerialPortFromNmea0183) {
  // Asks for both: J1587 engines on j1939 and NMEA 0183 on the serial port.
  dir_.Write("ZELConfig.xml",
             "<ZEL><j1939><source>J1587</source></j1939><n0183><serial_type>N0183</serial_type></n0183></ZEL>");
  ASSERT_TRUE(configuration.TryLoad(dir_.File("ZELConfig.xml").c_str()));
  // Points the serial port setting at the pseudo-terminal for the life of this scope.
  const tScopedEnv serial("ZEL_SERIAL", path_);
  testing::internal::CaptureStdout();
  // Runs only the configure-stage hooks of these three modules, in the order GatewayModules lists
  // them, which is the order the gateway uses.
  for (const tModule* module : GatewayModules()) {
    if (module != &Engines_Module && module != &N0183_Module && module != &J1587_Module) continue;
    for (const tStartHook& hook : module->start) {
      if (hook.stage == tStartStage::configure) hook.run();
    }
  }
  const std::string console = testing::internal::GetCapturedStdout();
  // The NMEA 0183 side left the port closed, and the J1587 gateway holds it open.
  EXPECT_FALSE(N0183Serial.is_open());
  ASSERT_TRUE(Engines_J1587);
  EXPECT_TRUE(Engines_J1587->IsOpen());
  EXPECT_NE(console.find("N2K:  N0183 serial port not opened: it serves the J1587 engine gateway"), std::string::npos);
  // Global state is put back so no later test inherits an open port or set flags.
  Engines_J1587.reset();
  N0183Serial.Close();
  J1587_Gateway_Enabled = false;
  N0183_serial_is_active = false;
}

}  // namespace
