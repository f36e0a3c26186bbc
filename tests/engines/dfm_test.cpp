// DFM fuel-flow meters: engines from the configuration, meters learnt from
// their passports (moved off a colliding address first), readings, the
// engines' fuel flow and trip volume on the primary bus, the trip reset and
// the command port's report.
#include "engines/dfm.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/module.h"
#include "engines/dfm_functions.h"
#include "engines/engines_module.h"
#include "engines/j1939_link.h"
#include "n2k/pgn_engine.h"
#include "n2k/pgn_fluid.h"
#include "tests/hw/function_fixture.h"
#include "tests/support/fake_can_port.h"

namespace {

using namespace std::chrono_literals;
using function_test::Console;
using function_test::Count;
using tBytes = std::vector<uint8_t>;

// PF of J1939 transport connection-management frames, which carry the announce of a transfer.
constexpr uint8_t PF_Connection = 0xEC;
// PF of J1939 transport data frames, each holding a sequence number and seven bytes.
constexpr uint8_t PF_Data = 0xEB;

// Every PGN of an engine enabled, once a second.
const std::string All_PGNs =
    "<PGN127489>Enable</PGN127489><PGN065286>Enable</PGN065286><PGN127497>Enable</PGN127497>"
    "<PGN065287>Enable</PGN065287><is_active>True</is_active><sendinterval>1</sendinterval>";

// A passport: texts NUL-terminated where they are shorter than their field.
tBytes Passport(const std::string& serial, uint8_t s6_address = 7, const std::string& line = "DFM CAN") {
  // Byte layout: text at 0, mark at 16, model at 32, serial at 48, the text "3.1" at 64, the date
  // of production at 72 to 75 and the S6 address at 76. The date bytes read back first byte
  // highest, as 0x07E80315.
  tBytes p(DFM_Passport_Length, 0);
  const auto put = [&](size_t at, const std::string& text) { std::copy(text.begin(), text.end(), p.begin() + at); };
  put(0, line);
  put(16, "Technoton");
  put(32, "DFM 250CK");
  put(48, serial);
  put(64, "3.1");
  p[72] = 0x07, p[73] = 0xE8, p[74] = 0x03, p[75] = 0x15;
  p[76] = s6_address;
  return p;
}

class DFM : public function_test::tFunctionTest {
 protected:
  void SetUp() override {
    // The link's address claim completes only after 300 ms pass between two parses. Sent frames
    // are cleared afterwards, so Frames sees only what each test causes.
    tFunctionTest::SetUp();
    auto port = std::make_unique<tFakeCANPort>();
    bus = port.get();
    J1939 = std::make_unique<tJ1939_CAN>(std::move(port));
    ASSERT_TRUE(J1939->Open("can1"));
    J1939->ParseMessages();
    Advance(300ms);
    J1939->ParseMessages();
    ASSERT_TRUE(J1939->AddressClaimed());
    bus->ClearSent();
  }
  void TearDown() override {
    DeviceManager.Clear();  // its pairs point into the list's engines
    DFMList.reset();
    J1939.reset();
    tFunctionTest::TearDown();
  }

  // The "ZEL/DFM" block (engine elements given whole) and the list built from it.
  void Configure(const std::string& dfm, const std::string& top = "") {
    dir.Write("ZELConfig.xml", "<ZEL>" + top + "<DFM>" + dfm + "</DFM></ZEL>");
    // The cache is dropped so the file just written is the one loaded.
    DropConfigurationCache();
    ASSERT_TRUE(configuration.TryLoad(dir.File("ZELConfig.xml").c_str()));
    // Building the list prints, and its output replaces console; the helpers below append to it.
    console = Console([] { DFMList = std::make_unique<tDFMList>(); });
  }
  // Two engines with supply meters 1001 and 1002.
  void TwoEngines() {
    Configure("<enginecount>2</enginecount><engine0><supply>1001</supply>" + All_PGNs +
              "</engine0><engine1><supply>1002</supply>" + All_PGNs + "</engine1>");
  }

  void SendPassport(uint8_t source, const tBytes& passport) {
    // Each passport's console output is appended to console.
    console += Console([&] { Handle_DFM_62995(source, static_cast<int>(passport.size()), passport.data()); });
  }
  // A meter of this serial number at that address, learnt.
  tDFM& Meter(const std::string& serial, uint8_t address) {
    SendPassport(address, Passport(serial));
    // The meter must now be found at that address, or the check fails with its serial.
    tDFM* dfm = DFMList->FindByAddress(address);
    EXPECT_NE(dfm, nullptr) << serial;
    return *dfm;
  }
  static void Rate(uint8_t source, double litres_per_hour) {
    // The rate is 0.05 L/h per bit, rounded, in bytes 0 and 1 with the low byte first; the other
    // bytes are 0xFF. For example, 40 L/h gives 800.
    const auto raw = static_cast<uint16_t>(litres_per_hour / 0.05 + 0.5);
    const uint8_t data[8] = {
        static_cast<uint8_t>(raw), static_cast<uint8_t>(raw >> 8), 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    Handle_DFM_65266(source, 8, data);
  }
  static void Total(uint8_t source, double litres) {
    // The total is 0.001 L per bit in bytes 4 to 7 with the low byte first, after 100 s of
    // operation in bytes 0 to 3. For example, 120 L gives 120000.
    const auto raw = static_cast<uint32_t>(litres / 0.001 + 0.5);
    const uint8_t data[8] = {100,
                             0,
                             0,
                             0,
                             static_cast<uint8_t>(raw),
                             static_cast<uint8_t>(raw >> 8),
                             static_cast<uint8_t>(raw >> 16),
                             static_cast<uint8_t>(raw >> 24)};
    Handle_DFM_63236(source, 8, data);
  }

  // The data of every frame sent with that PF to that PS, in order.
  std::vector<std::array<uint8_t, 8>> Frames(uint8_t pf, uint8_t ps) const {
    std::vector<std::array<uint8_t, 8>> found;
    for (const tFakeFrame& f : bus->Sent()) {
      // In a 29-bit J1939 identifier, PF is bits 16 to 23 and PS is bits 8 to 15.
      if (static_cast<uint8_t>(f.id >> 16) == pf && static_cast<uint8_t>(f.id >> 8) == ps) found.push_back(f.data);
    }
    return found;
  }
  // Pairs are in creation order, flow then volume for each engine; at throws for an index past the
  // end.
  tDeviceManager::tDeviceFunction& Pair(size_t index) { return *DeviceManager.device_list.at(index); }
  // One service-loop pass of the pairs.
  void Pass() {
    console += Console([] { DeviceManager.CheckAll(); });
  }

  tFakeCANPort* bus = nullptr;
  std::string console;
};

TEST_F(DFM, EnginesComeFromTheirOwnKeys) {
  Configure(
      "<enginecount>3</enginecount>"
      "<engine0><supply>1001</supply><return>None</return><instance>2</instance><cfactor>5</cfactor>" +
          All_PGNs +
          "</engine0>"
          "<engine1><supply>1002</supply><return>2002</return><cfactor>-1.5</cfactor><tripbase>12.5</tripbase>"
          "<PGN065286>Enable</PGN065286><is_active>True</is_active></engine1>"
          "<engine2><supply>Disabled</supply></engine2>",
      "<PGN065287_mfgcode>5</PGN065287_mfgcode>");

  ASSERT_EQ(DFMList->DFMEngineList.size(), 2u) << "a disabled engine is skipped";
  const tDFMEngine& e0 = *DFMList->DFMEngineList[0];
  const tDFMEngine& e1 = *DFMList->DFMEngineList[1];
  // cfactor is a percentage: -1.5 gives 1 - 0.015 = 0.985, while 5 is held at 1.03.
  EXPECT_DOUBLE_EQ(e0.cfactor, 1.03) << "limited";
  EXPECT_DOUBLE_EQ(e1.cfactor, 0.985);
  // A return of None leaves an engine on its supply meter alone; a return serial makes it
  // differential.
  EXPECT_FALSE(e0.differential);
  EXPECT_TRUE(e1.differential);
  EXPECT_EQ(e1.return_sn, "2002");
  EXPECT_EQ(e0.instance, 2);
  EXPECT_DOUBLE_EQ(e1.trip_base, 12.5);
  // The held factor is printed once, with the engine's instance.
  EXPECT_EQ(Count(console, "N2K:  DFM Calibration factor is 1.030000 for instance 2\n"), 1) << console;

  // Two pairs per engine, without a slot; each engine's schedules come from its own keys.
  ASSERT_EQ(DeviceManager.device_list.size(), 4u);
  const tFunction_type types[] = {ft_DFM_flow, ft_DFM_volume, ft_DFM_flow, ft_DFM_volume};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(Pair(i).FT, types[i]);
    EXPECT_EQ(Pair(i).slotnumber, 0);
  }
  auto& flow0 = dynamic_cast<tDFM_Fuel_Flow_Function&>(*Pair(0).Function);
  auto& flow1 = dynamic_cast<tDFM_Fuel_Flow_Function&>(*Pair(2).Function);
  auto& trip0 = dynamic_cast<tDFM_Trip_Volume_Function&>(*Pair(1).Function);
  auto& trip1 = dynamic_cast<tDFM_Trip_Volume_Function&>(*Pair(3).Function);
  EXPECT_TRUE(flow0.PGN_127489.active);
  // A sendinterval of one second comes out as 994 ms.
  EXPECT_EQ(flow0.PGN_127489.interval_ms, 994u);
  // Engine 1 enables only PGN 65286, so its flow pair leaves 127489 off and its volume pair leaves
  // 127497 off.
  EXPECT_FALSE(flow1.PGN_127489.active);
  EXPECT_TRUE(flow1.PGN_65286.active);
  EXPECT_FALSE(trip1.PGN_127497.active);
  // Definer codes: manufacturer 137 in industry group 4 unless configured.
  EXPECT_EQ(flow0.mfg_definercode, 0x9889);
  // 0x9889 holds manufacturer 137 (0x089) in the low 11 bits, the two reserved bits set, and group
  // 4 in the top three. The volume pair uses the configured 65287 code 5, which gives 0x9805.
  EXPECT_EQ(trip0.mfg_definercode, 0x9805);
}

TEST_F(DFM, MeterAtTheFactoryAddressIsMovedThenPairedFromItsNewAddress) {
  TwoEngines();
  // The meter first seen at 111 is moved to 112. It is listed only once its passport comes from
  // there.
  SendPassport(111, Passport("1001"));
  EXPECT_EQ(Count(console, "N2K:  New DFM sensor found at address 111\n"), 1);
  EXPECT_TRUE(DFMList->dfm_list.empty()) << "learnt only from its new address";
  EXPECT_TRUE(J1939->Seen(112));

  // The address command: to everyone as a broadcast transfer, and to the old address.
  const std::array<uint8_t, 8> announce = {32, 10, 0, 2, 255, 0x68, 0xF6, 0x00};
  EXPECT_EQ(Frames(PF_Connection, 255), (std::vector{announce}));
  EXPECT_EQ(Frames(PF_Connection, 111), (std::vector{announce}));
  // The data holds the new address 112 at byte 4 and the serial 1001 as 0xE9, 0x03, low byte
  // first; the second packet is padded with 255.
  const std::vector<std::array<uint8_t, 8>> packets = {{1, 10, 7, 0, 112, 0xE9, 0x03, 0},
                                                       {2, 0, 0, 0, 255, 255, 255, 255}};
  // The copy to the old address goes out at once; the broadcast copy goes out only as time passes
  // and the link is parsed.
  EXPECT_EQ(Frames(PF_Data, 111), packets);
  for (int i = 0; i < 4; ++i) {
    Advance(60ms);
    J1939->ParseMessages();
  }
  EXPECT_EQ(Frames(PF_Data, 255), packets);

  const tDFM& meter = Meter("1001", 112);
  EXPECT_EQ(DFMList->DFMEngineList[0]->supply_dfm, &meter);
  EXPECT_EQ(DFMList->DFMEngineList[1]->supply_dfm, nullptr);
  EXPECT_EQ(meter.serialnumber, 1001);
  EXPECT_EQ(meter.DFMData.SPN521345_Model, "DFM 250CK");
  EXPECT_EQ(meter.DFMData.SPN521125_DateOfProduction, 0x07E80315u);

  // A new meter at a known meter's address goes to the next address not seen.
  bus->ClearSent();
  // 1002 arrives at 112, which is already the address of meter 1001, so it is sent to 113 while
  // 1001 stays at 112.
  SendPassport(112, Passport("1002"));
  ASSERT_EQ(Frames(PF_Data, 112).size(), 2u);
  EXPECT_EQ(Frames(PF_Data, 112)[0][4], 113);
  EXPECT_EQ(DFMList->FindByAddress(112), &meter);

  // A known meter that moved is followed; no new meter.
  SendPassport(140, Passport("1001"));
  EXPECT_EQ(meter.address, 140);
  EXPECT_EQ(DFMList->dfm_list.size(), 1u);

  // Every free address taken: nothing is sent.
  for (int a = 112; a <= 158; ++a) J1939->MarkSeen(static_cast<uint8_t>(a));
  bus->ClearSent();
  SendPassport(111, Passport("1003"));
  EXPECT_EQ(Count(console, "N2K:  Unable to resolve DFM address conflict at 111\n"), 1);
  EXPECT_TRUE(bus->Sent().empty());
}

TEST_F(DFM, PassportsThatAreNotUsable) {
  TwoEngines();
  const tBytes short_one(76, 0);
  // 76 bytes is too short to be a passport.
  SendPassport(120, short_one);
  EXPECT_EQ(Count(console, "N2K:  Bad DFM passport data (76)\n"), 1);
  // A passport whose first text is not "DFM CAN" is not learnt.
  SendPassport(121, Passport("1001", 7, "FLOW"));
  // A serial that is not a number is reported and not learnt.
  SendPassport(122, Passport("10x1"));
  EXPECT_EQ(Count(console, "N2K:  DFM serial number conversion error - 10x1\n"), 1);
  EXPECT_TRUE(DFMList->dfm_list.empty());
  // Nothing is sent for any of these passports.
  EXPECT_TRUE(bus->Sent().empty());
}

// A meter that moves on frees its address for the next made-up serial number:
// without a bound a bus could grow the list for ever. Known meters still move.
TEST_F(DFM, MeterListIsBounded) {
  TwoEngines();
  // Each new serial appears at 20 and then moves to 21, which frees 20 for the next one; twice the
  // bound of serials are sent.
  for (int serial = 5000; serial < 5000 + 2 * Max_DFM_Meters; ++serial) {
    SendPassport(20, Passport(std::to_string(serial)));
    SendPassport(21, Passport(std::to_string(serial)));
  }
  EXPECT_EQ(DFMList->dfm_list.size(), static_cast<size_t>(Max_DFM_Meters));
  // The full message appears only once here because no time passes.
  EXPECT_EQ(Count(console, "N2K:  DFM list full - new meters ignored\n"), 1) << "told once a minute";
  SendPassport(22, Passport("5000"));
  // When the list is full, a meter already listed still follows its passport to a new address.
  EXPECT_EQ(DFMList->FindBySerial(5000)->address, 22);
}

// Through the link as a broadcast transfer: bytes 0xFF are data, and a text
// that fills its field without a NUL ends at the field's end.
TEST_F(DFM, PassportWithFFBytesArrivesWhole) {
  TwoEngines();
  tBytes passport = Passport("1002", 0xFF);
  std::fill(passport.begin() + 16, passport.begin() + 32, 0xFF);  // mark
  std::fill(passport.begin() + 32, passport.begin() + 48, 'M');   // model, no NUL
  passport[72] = 0xFF;
  // The announce from 120 to everyone, followed by 11 packets of 7 bytes that carry bytes 0 to 76.
  bus->Queue(MakeFrame(0xEC00, 120, 255, {32, DFM_Passport_Length, 0, 11, 255, 0x13, 0xF6, 0x00}));
  for (uint8_t seq = 1; seq <= 11; ++seq) {
    tBytes packet(8);
    packet[0] = seq;
    std::copy_n(passport.begin() + (seq - 1) * 7, 7, packet.begin() + 1);
    bus->Queue(MakeFrame(0xEB00, 120, 255, packet));
  }
  console = Console([] { J1939->ParseMessages(); });

  const tDFM* meter = DFMList->FindByAddress(120);
  ASSERT_NE(meter, nullptr) << console;
  EXPECT_EQ(DFMList->DFMEngineList[1]->supply_dfm, meter);
  EXPECT_EQ(meter->DFMData.SPN521344_Mark, std::string(16, '\xFF'));
  EXPECT_EQ(meter->DFMData.SPN521345_Model, std::string(16, 'M'));
  EXPECT_EQ(meter->DFMData.SPN521120_SerialNumber, "1002");
  // 0xFF at byte 72 becomes the high byte of the date.
  EXPECT_EQ(meter->DFMData.SPN521125_DateOfProduction, 0xFFE80315u);
  EXPECT_EQ(meter->DFMData.SPN521188_S6Address, 0xFF);
}

TEST_F(DFM, ReadingsOfKnownMetersOnlyAndNeverNoMeasurement) {
  TwoEngines();
  // Only readings from 120, the learnt meter, may reach d.
  tDFMData& d = Meter("1001", 120).DFMData;
  const struct {
    long pgn;
    tBytes data;
  } frames[] = {
      {65266, {0x20, 0x03, 0, 0, 0, 0, 0, 0}},                    // 800 x 0.05 = 40 L/h
      {63236, {0x10, 0x0E, 0, 0, 0x40, 0x42, 0x0F, 0}},           // 3600 s, 1000000 x 0.001 = 1000 L
      {65226, {0, 0, 0xE5, 0, 0, 9, 0, 0}},                       // fault 0xE5 & 0x1F = 5, count 9
      {65266, {0x00, 0xFB, 0, 0, 0, 0, 0, 0}},                    // reserved: no change
      {65266, {0xFF, 0xFF, 0, 0, 0, 0, 0, 0}},                    // not available
      {63236, {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0xFB}},  // both reserved
      {65226, {0, 0, 0xFF, 0, 0, 0xFE, 0, 0}},                    // both no measurement
      {65266, {0x01}},                                            // too short
  };
  for (const auto& [pgn, data] : frames) {
    const auto len = static_cast<int>(data.size());
    if (pgn == 65266) Handle_DFM_65266(120, len, data.data());
    if (pgn == 63236) Handle_DFM_63236(120, len, data.data());
    if (pgn == 65226) Handle_DFM_65226(120, len, data.data());
  }
  // Only the first three frames set values; the reserved, not-available and short frames leave
  // them as they were.
  EXPECT_DOUBLE_EQ(d.SPN183_Fuel_Rate.value, 40);
  EXPECT_DOUBLE_EQ(d.SPN5054_Total_Fuel.value, 1000);
  EXPECT_EQ(d.SPN521171_Seconds_of_Operation.value, 3600u);
  EXPECT_EQ(d.SPN521044_Fault_Identifier.value, 5);
  EXPECT_EQ(d.SPN1216_Fault_Count.value, 9);

  // Another source is no meter.
  Rate(121, 10);
  // The rate from 121 is ignored because no meter is learnt there.
  EXPECT_DOUBLE_EQ(d.SPN183_Fuel_Rate.value, 40);
}

TEST_F(DFM, DifferentialFuelRateGoesOutScaledByTheCalibration) {
  Configure(
      "<enginecount>1</enginecount><engine0><supply>1001</supply><return>2001</return><instance>3</instance>"
      "<cfactor>2</cfactor>" +
      All_PGNs + "</engine0>");
  Meter("1001", 120);
  Meter("2001", 121);
  // 40 - 25 = 15 L/h goes out as 0.015, and the factor 1.02 from cfactor 2 makes it 0.0153.
  Rate(120, 40);
  Rate(121, 25);
  Pass();

  ASSERT_EQ(Sent(127489).size(), 1u);
  uint8_t instance;
  double oil_p, oil_t, coolant_t, alternator, rate, hours, coolant_p, fuel_p;
  uint16_t status1, status2;
  int8_t load, torque;
  ASSERT_TRUE(ZEL_ParseN2kPGN127489(Sent(127489)[0], instance, oil_p, oil_t, coolant_t, alternator, rate, hours,
                                    coolant_p, fuel_p, status1, status2, load, torque));
  EXPECT_EQ(instance, 3);
  EXPECT_NEAR(rate, 0.015 * 1.02, 1e-4);
  // Fields the meters do not give go out as not available, and load reads back as 127.
  EXPECT_EQ(oil_p, N2kDoubleNA);
  EXPECT_EQ(hours, N2kDoubleNA);
  EXPECT_EQ(load, 127);

  uint16_t definer;
  uint8_t sid;
  tN2kFluidType type;
  double flow;
  ASSERT_EQ(Sent(65286).size(), 1u);
  ASSERT_TRUE(ZEL_ParseN2kPGN65286_Maretron(Sent(65286)[0], definer, sid, instance, type, flow));
  EXPECT_EQ(definer, 0x9889);
  // 65286 goes out with SID 0, fuel as its fluid type and the default definer 0x9889.
  EXPECT_EQ(sid, 0);
  EXPECT_EQ(type, N2kft_Fuel);
  EXPECT_NEAR(flow, 0.0153, 1e-4);
}

TEST_F(DFM, TripVolumeFromTheTotalsAboveTheTripBase) {
  const struct {
    const char* trip_base;
    double m3;
  } cases[] = {{"30", 0.07}, {"200", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.trip_base);
    // The pairs point into the list's engines, so they are cleared before Configure builds a new
    // list. sent is cleared so that each case counts only its own messages.
    DeviceManager.Clear();
    sent.clear();
    Configure("<enginecount>1</enginecount><engine0><supply>1001</supply><return>2001</return><tripbase>" +
              std::string(c.trip_base) + "</tripbase>" + All_PGNs + "</engine0>");
    Meter("1001", 120);
    Meter("2001", 121);
    Total(120, 120);
    Total(121, 20);
    EXPECT_NEAR(Pair(1).Device->GetValue(), c.m3, 1e-9);
    EXPECT_EQ(Pair(1).Device->last_status, 0);
    Pass();
    ASSERT_EQ(Sent(127497).size(), 1u);
    uint8_t instance;
    double trip, average, economy, instantaneous;
    ASSERT_TRUE(ZEL_ParseN2kPGN127497(Sent(127497)[0], instance, trip, average, economy, instantaneous));
    EXPECT_NEAR(trip, c.m3, 1e-9);
    EXPECT_EQ(average, N2kDoubleNA);
    uint16_t definer;
    uint8_t sid;
    tN2kFluidType type;
    double volume;
    ASSERT_TRUE(ZEL_ParseN2kPGN65287_Maretron(Sent(65287)[0], definer, sid, instance, type, volume));
    EXPECT_NEAR(volume, c.m3, 1e-9);
    // 65287 goes out with SID 255, unlike the 0 on 65286.
    EXPECT_EQ(sid, 255);
  }
}

TEST_F(DFM, MissingOrSilentMetersSendNothing) {
  Configure("<enginecount>1</enginecount><engine0><supply>1001</supply><return>2001</return>" + All_PGNs +
            "</engine0>");
  tDevice& flow = *Pair(0).Device;
  const auto status = [&] {
    flow.GetValue();
    return flow.last_status;
  };
  // No supply meter has been learnt yet.
  EXPECT_EQ(status(), DFM_No_Supply);
  Meter("1001", 120);
  EXPECT_EQ(status(), DFM_Supply_Silent) << "never reported";
  Rate(120, 40);
  // The supply meter reports, but the return meter is not learnt yet.
  EXPECT_EQ(status(), DFM_No_Return);
  Meter("2001", 121);
  Rate(121, 25);
  EXPECT_EQ(status(), 0);
  Advance(20s);
  Rate(120, 40);
  Advance(11s);  // the return rate is 31 s old, the supply rate 11 s
  // So a rate 11 s old still counts, and one 31 s old does not.
  EXPECT_EQ(status(), DFM_Return_Silent);
  EXPECT_EQ(DFMList->DFMEngineList[0]->error_code, DFM_Return_Silent);
  Pass();
  // While the engine is in error, neither of its pairs sends anything.
  EXPECT_TRUE(sent.empty());
  Advance(20s);
  // Now the supply rate is 31 s old as well, and the supply status is reported ahead of the return
  // status.
  EXPECT_EQ(status(), DFM_Supply_Silent);
}

TEST_F(DFM, TripResetStartsTheTripAgainFromTheNextTotals) {
  Configure("<enginecount>1</enginecount><engine0><supply>1001</supply><tripbase>30</tripbase>" + All_PGNs +
            "</engine0>");
  Meter("1001", 120);
  tDevice& trip = *Pair(1).Device;
  // No reset has arrived yet.
  EXPECT_FALSE(DFMList->ReadResetTripReset());

  tN2kMsg reset;
  reset.SetPGN(62587);
  reset.AddByte(0);
  // PGN 62587 with one data byte reaches the list through RespondAll.
  const std::string said = Console([&] { DeviceManager.RespondAll(reset); });
  EXPECT_EQ(Count(said, "N2K:  Handling incoming Fuel Trip Reset message\n"), 1);
  EXPECT_TRUE(DFMList->ReadResetTripReset());
  EXPECT_FALSE(DFMList->ReadResetTripReset()) << "cleared by reading";

  // No total known at the reset: the trip starts from the first one that comes.
  Total(120, 500);
  EXPECT_DOUBLE_EQ(trip.GetValue(), 0);
  Total(120, 512);
  // The trip counts from 500 L and ignores the trip base of 30, so 12 L more comes out as 0.012.
  EXPECT_NEAR(trip.GetValue(), 0.012, 1e-9);
}

TEST_F(DFM, ReportListsMetersNewestFirstWithFreshValuesOnly) {
  TwoEngines();
  Meter("1001", 120);
  Rate(120, 40);
  Total(120, 1000.5);
  // The fault identifier is byte 2 masked to 5 bits, which gives 3.
  const uint8_t dm1[8] = {0, 0, 3, 0, 0, 1, 0, 0};
  Handle_DFM_65226(120, 8, dm1);
  Advance(20s);
  // A second meter is learnt 20 s after the first meter's readings, which still count at that
  // point.
  SendPassport(121, Passport("1002", 9));

  // The report replaces the document's contents, so the stale key is gone.
  nlohmann::json document = {{"stale", 1}};
  DFMList->DFMListValues(document);
  // Meters are keyed by serial. The address is the passport's S6 address (7 and 9), not the bus
  // address. Values are %f strings, and keys come out in nlohmann's sorted order.
  EXPECT_EQ(document.dump(),
            R"({"1001":{"SPN183":"40.000000","SPN5054":"1000.500000","address":"7","fault":"3","model":"DFM 250CK"},)"
            R"("1002":{"address":"9","model":"DFM 250CK"}})");
  EXPECT_EQ(DFMList->dfm_list.front()->DFMData.SPN521120_SerialNumber, "1002") << "newest first";

  // 31 s after the readings, they leave the report and are marked invalid.
  Advance(11s);
  DFMList->DFMListValues(document);
  EXPECT_EQ(document["1001"].dump(), R"({"address":"7","model":"DFM 250CK"})");
  EXPECT_FALSE(DFMList->dfm_list.back()->DFMData.SPN183_Fuel_Rate.is_valid);
}

TEST_F(DFM, PassportsAreAskedOfEveryone) {
  TwoEngines();
  DFMList->RequestData();
  // One 3-byte request to everyone, for 0x00F613, which is 62995, the PGN whose handler reads
  // passports.
  ASSERT_EQ(Frames(0xEA, 255).size(), 1u);
  EXPECT_EQ(bus->Sent().back().len, 3);
  EXPECT_EQ(Frames(0xEA, 255)[0][0], 0x13);
  EXPECT_EQ(Frames(0xEA, 255)[0][1], 0xF6);
  EXPECT_EQ(Frames(0xEA, 255)[0][2], 0x00);
}

// The module: the list only for digital sensors on the link, the command,
// and the passports asked for every 3.01 s.
TEST_F(DFM, ModuleCreatesTheListAsksForPassportsAndReports) {
  Configure("<enginecount>1</enginecount><engine0><supply>1001</supply></engine0>");
  DFMList.reset();
  const tModule* table[] = {&DFM_Module};
  SetModules(table);
  const tCommand* command = FindModuleCommand("DFM");
  ASSERT_NE(command, nullptr);

  // Without Digital_Sensor_Gateway_Enabled, the open stage builds no list and the command handler
  // fails.
  RunStartStage(tStartStage::open);
  EXPECT_EQ(DFMList, nullptr) << "the link carries engines";
  tReply reply;
  EXPECT_FALSE(command->handler("", reply));

  Digital_Sensor_Gateway_Enabled = true;
  Console([] { RunStartStage(tStartStage::open); });
  ASSERT_NE(DFMList, nullptr);
  Meter("1001", 120);
  EXPECT_TRUE(command->handler("", reply));
  // The reply is the report after a !!!!!J prefix, on one line.
  EXPECT_EQ(reply.Bytes(), R"(!!!!!J{"1001":{"address":"7","model":"DFM 250CK"}})"
                           "\n");

  // There is no request after 3000 ms and one by 3020 ms, which fits a 3.01 s period.
  Advance(3000ms);
  RunPassStage(tPassStage::engines);
  EXPECT_TRUE(Frames(0xEA, 255).empty());
  Advance(20ms);
  RunPassStage(tPassStage::engines);
  EXPECT_EQ(Frames(0xEA, 255).size(), 1u);

  // The global flag and the module table are restored for later tests.
  Digital_Sensor_Gateway_Enabled = false;
  SetModules({});
}

}  // namespace
