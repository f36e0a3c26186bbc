// The J1939 engine gateway: parameter groups into the model at their
// J1939 scales, trouble codes, engine set-up and automatic discovery, the
// round robin of requests, transmission and the J1939 report.
#include "engines/engines_j1939.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "core/module.h"
#include "engines/engine_commands.h"
#include "engines/engines_module.h"
#include "engines/j1939_link.h"
#include "tests/engines/engine_fixture.h"
#include "tests/support/fake_can_port.h"

namespace {

using namespace engine_test;
using namespace std::chrono_literals;
using function_test::Console;
using tBytes = std::vector<uint8_t>;

// Fixture that builds the gateway and, where a test needs one, a J1939 link; both are held in
// globals.
class EnginesJ1939 : public tEngineTest {
 protected:
  // The gateway and link are globals, so they are dropped and the gateway switch is turned off for
  // the next test; the gateway goes before the link it may use.
  void TearDown() override {
    Engines_J1939.reset();
    J1939.reset();
    J1939_Gateway_Enabled = false;
    tEngineTest::TearDown();
  }
  // The gateway from this configuration, without a link unless one is made first.
  std::string Make(const std::string& j1939) {
    // The gateway reads its settings when it is constructed, so the configuration is loaded first;
    // Console hands back whatever the constructor printed.
    J1939Config(j1939);
    return Console([] { Engines_J1939 = std::make_unique<tEngines_J1939>(); });
  }
  // A link on a fake port, with an address of its own.
  tFakeCANPort& Link() {
    // The port is handed over to the link, so the returned reference holds only while J1939 lives.
    auto port = std::make_unique<tFakeCANPort>();
    tFakeCANPort& fake = *port;
    J1939 = std::make_unique<tJ1939_CAN>(std::move(port));
    J1939->Open("can1");
    // Time passes in 300 ms steps with nothing heard from other nodes, so the link's address claim
    // has completed by the check below.
    for (int i = 0; i < 3; ++i) {
      J1939->ParseMessages();
      Advance(300ms);
    }
    J1939->ParseMessages();
    EXPECT_TRUE(J1939->AddressClaimed());
    // The claim frames are dropped so each test sees only its own traffic.
    fake.ClearSent();
    return fake;
  }
  // The handler gets the source address, the byte count and the bytes; the later tests show its
  // result tells whether the frame was taken for a configured engine.
  static bool Frame(tJ1939Handler handler, uint8_t source, tBytes bytes) {
    return handler(source, static_cast<int>(bytes.size()), bytes.data());
  }
  // Engine data by position in the gateway's table; the first engine by default.
  tEngineData& Data(int engine = 0) { return Engines_J1939->Engines[engine].EngineData; }
};

// One engine record at primary address 0, so frames from source 0 go to engine 0.
const std::string One_Engine_At_0 =
    "<enginecount>1</enginecount>" + EngineKeys(1, "<primary_address>0</primary_address>");

// Values worked by hand from each parameter's resolution and offset.
TEST_F(EnginesJ1939, ParameterGroupsAtTheirScales) {
  Make(One_Engine_At_0);
  struct tCase {
    const char* what;
    tJ1939Handler handler;
    tBytes bytes;
    std::function<double(tEngineData&)> read;
    double expected;
  };
  // An item never set reads as -1, which no expected value matches.
  const auto dbl = [](tBoatDataItem<double> tEngineData::*item) {
    return [item](tEngineData& d) { return (d.*item).is_valid ? (d.*item).value : -1.0; };
  };
  // Fields are little-endian with a resolution and offset: speed 0x1F40 = 8000 × 0.125 = 1000 rpm;
  // torque 150 - 125 = 25 %; coolant 120 - 40 = 80 °C = 353.15 K; oil 0x2C20 = 11296 × 0.03125 -
  // 273 = 80 °C; hours 20000 × 0.05 = 1000 h = 3600000 s; pressures 75 × 4 kPa, 60 × 2 kPa and 100
  // × 16 kPa; fuel rate 250 × 0.05 = 12.5 L/h; alternator 0x0118 = 280 × 0.05 = 14 V; rated speed
  // 0x5DC0 = 24000 × 0.125 = 3000 rpm.
  const tCase cases[] = {
      {"EEC1 speed 0x1F40",
       Handle_J1939_61444,
       {0xFF, 0xFF, 0xFF, 0x40, 0x1F, 0xFF, 0xFF, 0xFF},
       dbl(&tEngineData::SPN190_Engine_Speed),
       1000},
      {"EEC1 torque 150",
       Handle_J1939_61444,
       {0xFF, 0xFF, 150, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
       [](tEngineData& d) { return static_cast<double>(d.SPN513_Percent_Torque.value); },
       25},
      {"EEC2 load 80",
       Handle_J1939_61443,
       {0xFF, 0xFF, 80, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
       [](tEngineData& d) { return static_cast<double>(d.SPN92_Percent_Load.value); },
       80},
      {"ET1 coolant 120",
       Handle_J1939_65262,
       {120, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
       dbl(&tEngineData::SPN110_Coolant_Temperature),
       353.15},
      {"ET1 oil 0x2C20",
       Handle_J1939_65262,
       {0xFF, 0xFF, 0x20, 0x2C, 0xFF, 0xFF, 0xFF, 0xFF},
       dbl(&tEngineData::SPN175_Oil_Temperature),
       353.15},
      {"HOURS 20000",
       Handle_J1939_65253,
       {0x20, 0x4E, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF},
       dbl(&tEngineData::SPN247_Total_Hours),
       3600000},
      {"EFL/P1 fuel 75",
       Handle_J1939_65263,
       {75, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
       dbl(&tEngineData::SPN94_Fuel_Pressure),
       300000},
      {"EFL/P1 oil 100",
       Handle_J1939_65263,
       {0xFF, 0xFF, 0xFF, 100, 0xFF, 0xFF, 0xFF, 0xFF},
       dbl(&tEngineData::SPN100_Oil_Pressure),
       400000},
      {"EFL/P1 coolant 60",
       Handle_J1939_65263,
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 60, 0xFF},
       dbl(&tEngineData::SPN109_Coolant_Pressure),
       120000},
      {"IC1 boost 75",
       Handle_J1939_65270,
       {0xFF, 75, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
       dbl(&tEngineData::SPN102_Turbo_Boost),
       150000},
      {"LFE fuel rate 250",
       Handle_J1939_65266,
       {0xFA, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
       dbl(&tEngineData::SPN183_Fuel_Rate),
       12.5},
      {"VEP1 alternator 280",
       Handle_J1939_65271,
       {0xFF, 0xFF, 0x18, 0x01, 0xFF, 0xFF, 0xFF, 0xFF},
       dbl(&tEngineData::SPN167_Alternator_Voltage),
       14},
      {"VEP1 electrical 276",
       Handle_J1939_65271,
       {0xFF, 0xFF, 0xFF, 0xFF, 0x14, 0x01, 0xFF, 0xFF},
       dbl(&tEngineData::SPN168_Electrical_Voltage),
       13.8},
      {"VEP1 battery 260",
       Handle_J1939_65271,
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x04, 0x01},
       dbl(&tEngineData::SPN158_Battery_Voltage),
       13},
      {"EEC4 rated 24000",
       Handle_J1939_65214,
       {0xFF, 0xFF, 0xC0, 0x5D, 0xFF, 0xFF, 0xFF, 0xFF},
       dbl(&tEngineData::SPN189_Rated_Speed),
       3000},
      {"TRF1 oil pressure 100",
       Handle_J1939_65272,
       {0xFF, 0xFF, 0xFF, 100, 0xFF, 0xFF, 0xFF, 0xFF},
       dbl(&tEngineData::SPN127_Transmission_Oil_Pressure),
       1600000},
      {"TRF1 oil 0x2C20",
       Handle_J1939_65272,
       {0xFF, 0xFF, 0xFF, 0xFF, 0x20, 0x2C, 0xFF, 0xFF},
       dbl(&tEngineData::SPN177_Transmission_Oil_Temperature),
       353.15},
  };
  for (const tCase& c : cases) {
    // The data is reset each case, so a value can only come from this frame.
    Data() = tEngineData();
    EXPECT_TRUE(Frame(c.handler, 0, c.bytes)) << c.what;
    EXPECT_NEAR(c.read(Data()), c.expected, 1e-9) << c.what;
  }
}

// Every reserved raw value (error indication, not available and the ranges
// beside them) and every byte beyond the delivered length leave the item alone.
TEST_F(EnginesJ1939, NoMeasurementLeavesTheValue) {
  Make(One_Engine_At_0);
  struct tCase {
    const char* what;
    tJ1939Handler handler;
    tBytes bytes;
    tBoatDataItem<double> tEngineData::*item;
  };
  // The raw values tested are at or above 0xFB00 for two-byte fields, 0xFB for one byte and
  // 0xFB000000 for four; speed needs bytes 3 and 4, so four bytes cannot carry it.
  const tCase cases[] = {
      {"speed 0xFF00", Handle_J1939_61444, {0xFF, 0xFF, 0xFF, 0x00, 0xFF}, &tEngineData::SPN190_Engine_Speed},
      {"speed 0xFB00", Handle_J1939_61444, {0xFF, 0xFF, 0xFF, 0x00, 0xFB}, &tEngineData::SPN190_Engine_Speed},
      {"speed cut short", Handle_J1939_61444, {0xFF, 0xFF, 0xFF, 0x40}, &tEngineData::SPN190_Engine_Speed},
      {"fuel rate 0xFF00", Handle_J1939_65266, {0x00, 0xFF}, &tEngineData::SPN183_Fuel_Rate},
      {"fuel rate 0xFE10", Handle_J1939_65266, {0x10, 0xFE}, &tEngineData::SPN183_Fuel_Rate},
      {"coolant 0xFB", Handle_J1939_65262, {0xFB}, &tEngineData::SPN110_Coolant_Temperature},
      {"coolant 0xFE", Handle_J1939_65262, {0xFE}, &tEngineData::SPN110_Coolant_Temperature},
      {"hours 0xFB000000", Handle_J1939_65253, {0, 0, 0, 0xFB}, &tEngineData::SPN247_Total_Hours},
      {"battery 0xFC00", Handle_J1939_65271, {0, 0, 0, 0, 0, 0, 0x00, 0xFC}, &tEngineData::SPN158_Battery_Voltage},
  };
  for (const tCase& c : cases) {
    Data() = tEngineData();
    (Data().*c.item).Set(42);
    Frame(c.handler, 0, c.bytes);
    EXPECT_EQ((Data().*c.item).value, 42) << c.what;
  }
  Data() = tEngineData();
  // Torque is not a double item, so it is checked apart: starting from empty data, a raw 0xFB
  // leaves it without a value.
  Frame(Handle_J1939_61444, 0, {0xFF, 0xFF, 0xFB, 0xFF, 0xFF});
  EXPECT_FALSE(Data().SPN513_Percent_Torque.is_valid) << "torque 0xFB";
}

TEST_F(EnginesJ1939, GearByteToTheTransmissionField) {
  Make(One_Engine_At_0);
  struct tCase {
    uint8_t raw;
    tN2kTransmissionGear gear;
  };
  // The raw gear is offset by 125: 125 is neutral, 126 to 250 are forward, 0 to 124 are reverse,
  // and 251 comes out as neutral.
  const tCase cases[] = {{125, N2kTG_Neutral}, {126, N2kTG_Forward}, {250, N2kTG_Forward},
                         {124, N2kTG_Reverse}, {0, N2kTG_Reverse},   {251, N2kTG_Neutral}};
  for (const tCase& c : cases) {
    Frame(Handle_J1939_61445, 0, {0xFF, 0xFF, 0xFF, c.raw, 0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(Data().SPN523_Transmission_Current_Gear.value, c.gear) << int{c.raw};
  }
  // The loop above ends on 251, neutral, so neutral here means the reserved byte changed nothing.
  for (const uint8_t reserved : {252, 254, 255}) {
    Frame(Handle_J1939_61445, 0, {0xFF, 0xFF, 0xFF, reserved, 0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(Data().SPN523_Transmission_Current_Gear.value, N2kTG_Neutral) << "unchanged by " << int{reserved};
  }
}

// A DM1 is two lamp bytes and four bytes per code, in a single frame or a
// transfer that keeps every byte and ends at its announced size.
TEST_F(EnginesJ1939, TroubleCodesByVersionAndLength) {
  struct tCase {
    const char* what;
    int version;
    tBytes bytes;
    std::vector<tDTC> codes;
  };
  const tBytes oil_low = {0x64, 0x00, 0x01, 0x03};   // SPN 100 FMI 1 OC 3, version 4
  const tBytes high_spn = {0x6E, 0x10, 0x30, 0x85};  // SPN 0x1106E FMI 16 OC 5, version 4
  const tBytes coolant = {0x6E, 0x00, 0x00, 0x01};   // SPN 110 FMI 0 OC 1
  const tBytes speed = {0xBE, 0x00, 0x00, 0x02};     // SPN 190 FMI 0 OC 2
  // Builds a DM1 from lamp bytes 0x04 0xFF followed by the given four-byte codes.
  const auto dm1 = [](std::initializer_list<tBytes> codes) {
    tBytes bytes = {0x04, 0xFF};
    for (const tBytes& code : codes) bytes.insert(bytes.end(), code.begin(), code.end());
    return bytes;
  };
  tBytes odd = dm1({oil_low, coolant});
  odd.push_back(0xBE);  // 11 bytes: a third code cut off
  tBytes cut = dm1({oil_low, coolant, speed});
  // 2 + 4 + 4 + 3 bytes: the third code is cut inside.
  cut.resize(13);
  // Version 4 keeps SPN bits 0 to 15 in bytes 0 and 1 and bits 16 to 18 in byte 2's top three bits
  // (0x30 adds 0x10000), FMI in byte 2's low five bits and OC in byte 3's low seven. Versions 1
  // and 2 shift the SPN: 0x000C is 12, times 8 is 96, plus byte 2's top bits 4 gives 100, with
  // bytes 0 and 1 read high byte first for version 1 and low byte first for version 2. At most
  // three codes are kept.
  const tCase cases[] = {
      {"single", 4, dm1({oil_low}), {{100, 1, 3}}},
      {"single, 8 bytes", 4, {0x04, 0xFF, 0x64, 0x00, 0x01, 0x03, 0xFF, 0xFF}, {{100, 1, 3}}},
      {"no code (lamps 3)", 4, {0x03, 0xFF, 0x64, 0x00, 0x01, 0x03, 0xFF, 0xFF}, {}},
      {"no code (zeros)", 4, {0x00, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF}, {}},
      {"high SPN bits", 4, dm1({high_spn}), {{0x1106E, 16, 5}}},
      {"version 1", 1, dm1({{0x00, 0x0C, 0x81, 0x05}}), {{100, 1, 5}}},
      {"version 2", 2, dm1({{0x0C, 0x00, 0x81, 0x05}}), {{100, 1, 5}}},
      {"two codes", 4, dm1({oil_low, coolant}), {{100, 1, 3}, {110, 0, 1}}},
      {"three codes", 4, dm1({oil_low, coolant, speed}), {{100, 1, 3}, {110, 0, 1}, {190, 0, 2}}},
      {"four codes, three kept", 4, dm1({oil_low, coolant, speed, high_spn}), {{100, 1, 3}, {110, 0, 1}, {190, 0, 2}}},
      {"odd length", 4, odd, {{100, 1, 3}, {110, 0, 1}}},
      {"cut inside the third", 4, cut, {{100, 1, 3}, {110, 0, 1}}},
  };
  for (const tCase& c : cases) {
    // The version is a gateway setting read at construction, so each case builds a new gateway.
    Make("<DTC_version>" + std::to_string(c.version) + "</DTC_version>" + One_Engine_At_0);
    EXPECT_TRUE(Frame(Handle_J1939_65226, 0, c.bytes)) << c.what;
    ASSERT_TRUE(Data().DTC_count.is_valid) << c.what;
    ASSERT_EQ(Data().DTC_count.value, static_cast<int>(c.codes.size())) << c.what;
    for (size_t i = 0; i < c.codes.size(); ++i) {
      const tDTC& got = Data().DTC_data[i];
      EXPECT_EQ(got.SPN, c.codes[i].SPN) << c.what << " code " << i;
      EXPECT_EQ(got.FMI, c.codes[i].FMI) << c.what << " code " << i;
      EXPECT_EQ(got.OC, c.codes[i].OC) << c.what << " code " << i;
    }
  }
}

// A DM1 too short to hold a single code is no report at all: the codes in
// force, and the status bits they raise, stay.
TEST_F(EnginesJ1939, ShortTroubleCodeFramesLeaveTheCodes) {
  Make(One_Engine_At_0);
  // A full report with SPN 100 sets one code first.
  Frame(Handle_J1939_65226, 0, {0x04, 0xFF, 0x64, 0x00, 0x01, 0x03, 0xFF, 0xFF});
  // Each frame is shorter than the six bytes that one code needs.
  for (const tBytes& short_frame : std::vector<tBytes>{{}, {0x04}, {0x04, 0xFF}, {0x04, 0xFF, 0x64, 0x00, 0x01}}) {
    Frame(Handle_J1939_65226, 0, short_frame);
    ASSERT_EQ(Data().DTC_count.value, 1) << short_frame.size() << " bytes";
    EXPECT_EQ(Data().DTC_data[0].SPN, 100u) << short_frame.size() << " bytes";
  }
}

TEST_F(EnginesJ1939, TextsOfIdentification) {
  Make(One_Engine_At_0);
  const tBytes vin = {'1', 'H', 'G', 'C', 'M', '8', '2', '6', '3', '3', 'A', '0', '0', '4', '3', '5', '2', '*', 0xFF};
  // The VIN is read up to the '*' that ends it.
  Frame(Handle_J1939_65260, 0, vin);
  EXPECT_EQ(Data().SPN237_VIN.value, "1HGCM82633A004352");
  // Only the first five bytes are kept, each as two upper-case hex digits.
  Frame(Handle_J1939_65242, 0, {0x01, 0x02, 0xAB, 0x04, 0x05, 0x06, 0x07, 0x08});
  EXPECT_EQ(Data().SPN234_Software_Identification.value, "0102AB0405");
}

TEST_F(EnginesJ1939, EnginesFromTheirSettings) {
  const std::string console =
      Make("<enginecount>3</enginecount>" + EngineKeys(1, "<primary_address>0</primary_address>") +
           EngineKeys(2, "<primary_address>3</primary_address><secondary_address>4</secondary_address>"));
  EXPECT_NE(console.find("N2K:  Intializing J1939 Engine Gateway"), std::string::npos);
  EXPECT_NE(console.find("N2K:  Attempt to add too many J1939 engine records"), std::string::npos);
  tEngines_J1939& gateway = *Engines_J1939;
  ASSERT_EQ(gateway.n_engines, 2);
  EXPECT_FALSE(gateway.auto_configure_engines);
  EXPECT_EQ(gateway.Engines[0].secondary_address, 0) << "a missing secondary address is the primary";
  // Instances follow the records' order, 0 and 1.
  EXPECT_EQ(gateway.Engines[0].instance, 0);
  EXPECT_EQ(gateway.Engines[1].instance, 1);
  EXPECT_TRUE(gateway.Engines[1].PGN_127489->active);

  // Source 4 is engine 2's secondary address, so the frame is taken and lands in Data(1).
  EXPECT_TRUE(Frame(Handle_J1939_61444, 4, {0xFF, 0xFF, 0xFF, 0x40, 0x1F}));
  EXPECT_EQ(Data(1).SPN190_Engine_Speed.value, 1000) << "the secondary address belongs to engine 2";
  // No engine uses address 7, so the frame is refused.
  EXPECT_FALSE(Frame(Handle_J1939_65262, 7, {120}));
  // An unknown source sending engine speed is still marked as detected.
  EXPECT_FALSE(Frame(Handle_J1939_61444, 9, {0xFF, 0xFF, 0xFF, 0x40, 0x1F}));
  EXPECT_TRUE(gateway.detected_engines[9]);
  // With a fixed engine count, the check adds nothing.
  gateway.CheckAutoConfiguration();
  EXPECT_EQ(gateway.n_engines, 2);
}

// Engines are counted as they are found, lowest address first, each taking
// its record's instance and schedules.
TEST_F(EnginesJ1939, AutomaticModeFindsTwoEngines) {
  // Each record gives its instance, 5 or 6, to the engine that takes it.
  Make("<enginecount>auto</enginecount>" + EngineKeys(1, "<instance>5</instance>") +
       EngineKeys(2, "<instance>6</instance>"));
  tEngines_J1939& gateway = *Engines_J1939;
  EXPECT_TRUE(gateway.auto_configure_engines);
  EXPECT_EQ(gateway.n_engines, 0);
  // Until an engine is added, no frame is taken.
  EXPECT_FALSE(Frame(Handle_J1939_65262, 0, {120})) << "no engine yet";
  Console([&] { gateway.CheckAutoConfiguration(); });
  EXPECT_EQ(gateway.n_engines, 0) << "nothing detected";

  // Speed arrives from addresses 3 and 1, out of order.
  Frame(Handle_J1939_61444, 3, {0xFF, 0xFF, 0xFF, 0x40, 0x1F});
  Frame(Handle_J1939_61444, 1, {0xFF, 0xFF, 0xFF, 0x40, 0x1F});
  // Each check adds one engine, the lowest detected address first, so address 1 takes Engine1's
  // record and address 3 takes Engine2's.
  std::string console = Console([&] { gateway.CheckAutoConfiguration(); });
  EXPECT_EQ(console, "N2K:  J1939 AutoConfiguration - New engine at 1\n");
  ASSERT_EQ(gateway.n_engines, 1);
  console = Console([&] { gateway.CheckAutoConfiguration(); });
  EXPECT_EQ(console, "N2K:  J1939 AutoConfiguration - New engine at 3\n");
  ASSERT_EQ(gateway.n_engines, 2);

  // Speed is sent again from address 3 only, now that both engines exist; the check below expects
  // only that engine to have a speed.
  Frame(Handle_J1939_61444, 3, {0xFF, 0xFF, 0xFF, 0x40, 0x1F});
  gateway.SendPGNs();
  ASSERT_EQ(Sent(127488).size(), 1u) << "only the engine at 3 has a speed";
  uint8_t instance;
  double speed, boost;
  int8_t trim;
  ASSERT_TRUE(ZEL_ParseN2kPGN127488(Sent(127488)[0], instance, speed, boost, trim));
  // Instance 6 comes from Engine2's record, which the engine at 3 took.
  EXPECT_EQ(instance, 6);
  EXPECT_DOUBLE_EQ(speed, 1000);
}

// 254 and 255 are no node's address: engine speed "from" them makes no
// engine, which would turn the requests into questions to every node.
TEST_F(EnginesJ1939, NoEngineAtTheNullOrGlobalAddress) {
  Make("<enginecount>auto</enginecount>" + EngineKeys(1) + EngineKeys(2));
  tEngines_J1939& gateway = *Engines_J1939;
  // Speed from the null and the global address must mark neither as detected.
  for (const uint8_t source : {J1939_NULL_Address, J1939_Global_Address}) {
    Frame(Handle_J1939_61444, source, {0xFF, 0xFF, 0xFF, 0x40, 0x1F});
    EXPECT_FALSE(gateway.detected_engines[source]) << int{source};
  }
  Console([&] { gateway.CheckAutoConfiguration(); });
  EXPECT_EQ(gateway.n_engines, 0);
}

// One request a call, only for what the engine has not told; hours again
// once they are older than the values' life.
TEST_F(EnginesJ1939, RequestsGoRoundTheEngines) {
  tFakeCANPort& port = Link();
  Make("<enginecount>2</enginecount>" + EngineKeys(1, "<primary_address>0</primary_address>") +
       EngineKeys(2, "<primary_address>1</primary_address>"));
  Data(0).SPN189_Rated_Speed.Set(3000);  // engine 1 told its rated speed
  // Engine 2 has told its VIN and hours, so its requests skip them.
  Data(1).SPN237_VIN.Set("VIN");
  Data(1).SPN247_Total_Hours.Set(3600);
  std::vector<std::pair<uint8_t, uint32_t>> requests;  // destination, PGN
  // Six calls, one request each, so the whole sequence of destinations and PGNs can be compared.
  for (int call = 0; call < 6; ++call) {
    Engines_J1939->RequestData();
    for (const tFakeFrame& frame : port.Sent()) {
      // A request carries 0xEA in identifier bits 16 to 23 and the destination in bits 8 to 15;
      // its first three data bytes hold the requested PGN, low byte first.
      ASSERT_EQ((frame.id >> 16) & 0xFF, 0xEAu);
      requests.emplace_back((frame.id >> 8) & 0xFF, frame.data[0] | frame.data[1] << 8 | frame.data[2] << 16);
    }
    port.ClearSent();
  }
  // Engine 1 is asked for VIN, hours and software identification but not rated speed; engine 2 for
  // rated speed and software identification; the sixth call starts over at engine 1.
  const std::vector<std::pair<uint8_t, uint32_t>> expected = {{0, 65260}, {0, 65253}, {0, 65242},
                                                              {1, 65214}, {1, 65242}, {0, 65260}};
  EXPECT_EQ(requests, expected);

  // With static queries off, no request goes out.
  Engines_J1939->query_static_enabled = false;
  Engines_J1939->RequestData();
  EXPECT_TRUE(port.Sent().empty());
}

// The loop's share: an engine found at the 12 s check, then its PGNs every
// pass when due and a request every 201 ms.
TEST_F(EnginesJ1939, TheLoopFindsSendsAndAsks) {
  tFakeCANPort& port = Link();
  // Switched on before the stages run; TearDown turns it off again.
  J1939_Gateway_Enabled = true;
  J1939Config("<enginecount>auto</enginecount>" + EngineKeys(1) + EngineKeys(2));
  // The module table holds only the engines module, so the stages run nothing else.
  static constexpr const tModule* Table[] = {&Engines_J1939_Module};
  SetModules(Table);
  // The open stage creates the gateway, as the next line checks.
  Console([] { RunStartStage(tStartStage::open); });
  ASSERT_TRUE(Engines_J1939);

  auto found_at = -1ms;
  int requests = 0;
  const std::string console = Console([&] {
    // 10 ms steps for 13.5 s; each step queues a speed frame from address 0 to the global address,
    // parses it and runs the engines pass.
    for (auto t = 10ms; t <= 13500ms; t += 10ms) {
      Advance(10ms);
      port.Queue(MakeFrame(61444, 0, 255, {0xFF, 0xFF, 0xFF, 0x40, 0x1F, 0xFF, 0xFF, 0xFF}));
      J1939->ParseMessages();
      RunPassStage(tPassStage::engines);
      // Records the first step at which the engine exists; the test expects it between 12000 and
      // 12020 ms.
      if (found_at < 0ms && Engines_J1939->n_engines == 1) found_at = t;
      // Counts the frames whose PDU format byte is 0xEA, the requests.
      for (const tFakeFrame& frame : port.Sent()) requests += (frame.id & 0x00FFFF00) == 0x00EA0000;
      port.ClearSent();
    }
  });
  // Empties the module table so later tests run none of its hooks.
  SetModules({});
  EXPECT_NE(console.find("N2K:  J1939 AutoConfiguration - New engine at 0"), std::string::npos);
  EXPECT_GE(found_at, 12000ms);
  EXPECT_LE(found_at, 12020ms);
  // About 1.5 s remain after the engine is added: 1500 / 94 is about 16 speed PGNs and 1500 / 201
  // about 7 requests, hence the bounds.
  const size_t speeds = Sent(127488).size();
  EXPECT_GE(speeds, 14u) << "every 94 ms for about 1.5 s";
  EXPECT_LE(speeds, 16u);
  EXPECT_GE(requests, 6) << "every 201 ms for about 1.5 s";
  EXPECT_LE(requests, 8);
}

TEST_F(EnginesJ1939, TheJ1939Report) {
  tFakeCANPort& port = Link();
  J1939_Gateway_Enabled = true;
  Make("<enginecount>auto</enginecount>" + EngineKeys(1) + EngineKeys(2));
  // Speed comes from address 0 and coolant from 7; only speed marks an engine, so the check adds
  // the engine at 0 alone, while 7 is still heard as a source.
  port.Queue(MakeFrame(61444, 0, 255, {0xFF, 0xFF, 0xFF, 0x40, 0x1F, 0xFF, 0xFF, 0xFF}));
  port.Queue(MakeFrame(65262, 7, 255, {120, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  J1939->ParseMessages();
  Console([] { Engines_J1939->CheckAutoConfiguration(); });
  // Another speed frame, sent once the engine exists, gives it a value to report.
  port.Queue(MakeFrame(61444, 0, 255, {0xFF, 0xFF, 0xFF, 0x40, 0x1F, 0xFF, 0xFF, 0xFF}));
  J1939->ParseMessages();

  tReply reply;
  // Command 0 lists each record's state, the sources heard (0 and 7) and the engine addresses
  // found.
  EXPECT_TRUE(Command_J1939("0", reply));
  EXPECT_EQ(reply.Bytes(),
            "!!!!!1engine1!!!!!2active!!!!!1engine2!!!!!2disabled!!!!!1source!!!!!20!!!!!1source!!!!!27"
            "!!!!!1engine!!!!!20");

  reply.Clear();
  // The first digit picks the command and the second the engine; the reply's JSON follows a
  // six-byte prefix.
  EXPECT_TRUE(Command_J1939("11", reply));
  const nlohmann::json document = nlohmann::json::parse(reply.Bytes().substr(6));
  EXPECT_EQ(document["engine"]["speed_rpm"], "1000.000000");

  reply.Clear();
  // Command 12 asks for engine 2, which does not exist; 3 is no command and leaves the reply
  // empty.
  EXPECT_FALSE(Command_J1939("12", reply)) << "no second engine";
  EXPECT_FALSE(Command_J1939("3", reply));
  EXPECT_TRUE(reply.Bytes().empty());

  port.ClearSent();
  // Command 2 sends one request to engine 1 at address 0.
  EXPECT_TRUE(Command_J1939("21", reply));
  ASSERT_EQ(port.Sent().size(), 1u);
  EXPECT_EQ(port.Sent()[0].id & 0x00FFFF00, 0x00EA0000u) << "a request to engine 1 at address 0";
  EXPECT_EQ(port.Sent()[0].data[0] | port.Sent()[0].data[1] << 8 | port.Sent()[0].data[2] << 16, 65235);
}

}  // namespace
