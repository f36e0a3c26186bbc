// The engine model: its schedules under its own settings, the four engine
// PGNs as the project's parsers read them back, ageing, and the status bits
// its trouble codes raise.
#include "engines/engine_model.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/engines/engine_fixture.h"

namespace {

using namespace engine_test;
using namespace std::chrono_literals;
using function_test::Console;

// Fixture with two engine records, Engine2's carrying a 0.5 s 127488 interval, and one model built
// from Engine1's record.
class EngineModel : public tEngineTest {
 protected:
  void SetUp() override {
    tEngineTest::SetUp();
    J1939Config(EngineKeys(1) + EngineKeys(2, "<PGN127488_interval>0.5</PGN127488_interval>"));
    Console([&] { engine.Initialize("ZEL/j1939/Engine1"); });
    // Set after Initialize because the PGNs read back in the tests are expected to carry instance
    // 1.
    engine.instance = 1;
  }
  // Every value the model holds, as an engine would report them.
  void Report() {
    // Values go in the units the model holds: pascals, kelvin, seconds and volts, with fuel rate
    // in litres per hour; 363.15 K is 90 °C and 3600000 s is 1000 h.
    tEngineData& d = engine.EngineData;
    d.SPN190_Engine_Speed.Set(1000);
    d.SPN102_Turbo_Boost.Set(150000);
    d.SPN92_Percent_Load.Set(40);
    d.SPN513_Percent_Torque.Set(-10);
    d.SPN100_Oil_Pressure.Set(400000);
    d.SPN175_Oil_Temperature.Set(363.15);
    d.SPN110_Coolant_Temperature.Set(353.15);
    d.SPN168_Electrical_Voltage.Set(13.8);
    d.SPN183_Fuel_Rate.Set(12.5);
    d.SPN247_Total_Hours.Set(3600000);
    d.SPN109_Coolant_Pressure.Set(120000);
    d.SPN94_Fuel_Pressure.Set(300000);
    d.SPN523_Transmission_Current_Gear.Set(N2kTG_Reverse);
    d.SPN127_Transmission_Oil_Pressure.Set(1600000);
    d.SPN177_Transmission_Oil_Temperature.Set(343.15);
    d.SPN189_Rated_Speed.Set(3000);
    d.SPN237_VIN.Set("VIN123");
    d.SPN234_Software_Identification.Set("0102030405");
  }
  tEngine engine;
};

TEST_F(EngineModel, EachEngineReadsItsScheduleUnderItsOwnSettings) {
  // The configuration is rewritten so the 0.5 s interval now sits under Engine1 and Engine2
  // enables only 127489; this second model reads Engine2.
  tEngine second;
  J1939Config(EngineKeys(1, "<PGN127488_interval>0.5</PGN127488_interval>") +
              "<Engine2><PGN127489>Enable</PGN127489><is_active>True</is_active></Engine2>");
  Console([&] { second.Initialize("ZEL/j1939/Engine2"); });
  // Engine2's record has no PGN127488 key, so that PGN stays off.
  EXPECT_FALSE(second.PGN_127488->active);
  EXPECT_TRUE(second.PGN_127489->active);
  EXPECT_EQ(second.PGN_127489->interval_ms, 494u) << "the default interval";
  // Re-reading Engine1 picks up the rewritten record; its 0.5 s setting comes back as 494 ms, the
  // same figure the default gives.
  Console([&] { engine.Initialize("ZEL/j1939/Engine1"); });
  EXPECT_EQ(engine.PGN_127488->interval_ms, 494u);
  EXPECT_TRUE(engine.PGN_127498->active);
}

TEST_F(EngineModel, ValuesGoOutAsTheParsersReadThem) {
  Report();
  // One trouble code, SPN 100 FMI 1 OC 3, which raises the low oil pressure bit checked below.
  engine.EngineData.DTC_count.Set(1);
  engine.EngineData.DTC_data[0] = {100, 1, 3};
  // With every value fresh, one check sends each of the four PGNs once, in ascending order.
  engine.CheckAll();
  ASSERT_EQ(SentPGNs(), (std::vector<uint32_t>{127488, 127489, 127493, 127498}));

  uint8_t instance;
  double speed, boost;
  int8_t trim;
  ASSERT_TRUE(ZEL_ParseN2kPGN127488(Sent(127488)[0], instance, speed, boost, trim));
  EXPECT_EQ(instance, 1);
  EXPECT_DOUBLE_EQ(speed, 1000);
  EXPECT_DOUBLE_EQ(boost, 150000);

  const t127489 v = Read127489(Sent(127489)[0]);
  EXPECT_DOUBLE_EQ(v.oil_pressure, 400000);
  // Oil temperature is allowed a coarser rounding than coolant temperature and alternator voltage.
  EXPECT_NEAR(v.oil_temperature, 363.15, 0.05);
  EXPECT_NEAR(v.coolant_temperature, 353.15, 0.005);
  EXPECT_NEAR(v.alternator, 13.8, 0.005);
  EXPECT_NEAR(v.fuel_rate, 0.0125, 1e-9) << "litres per hour go out as cubic metres per hour";
  EXPECT_DOUBLE_EQ(v.hours, 3600000);
  EXPECT_DOUBLE_EQ(v.coolant_pressure, 120000);
  EXPECT_DOUBLE_EQ(v.fuel_pressure, 300000);
  EXPECT_EQ(v.status1, 0x0004) << "low oil pressure";
  EXPECT_EQ(v.load, 40);
  EXPECT_EQ(v.torque, -10);

  tN2kTransmissionGear gear;
  double oil_pressure, oil_temperature;
  uint8_t status;
  ASSERT_TRUE(ZEL_ParseN2kPGN127493(Sent(127493)[0], instance, gear, oil_pressure, oil_temperature, status));
  EXPECT_EQ(gear, N2kTG_Reverse);
  EXPECT_DOUBLE_EQ(oil_pressure, 1600000);
  EXPECT_NEAR(oil_temperature, 343.15, 0.05);

  double rated;
  // The sizes go in as the buffers' capacities.
  size_t vin_size = 32, software_size = 32;
  char vin[32], software[32];
  ASSERT_TRUE(ZEL_ParseN2kPGN127498(Sent(127498)[0], instance, rated, vin_size, vin, software_size, software));
  EXPECT_DOUBLE_EQ(rated, 3000);
  EXPECT_STREQ(vin, "VIN123");
  EXPECT_STREQ(software, "0102030405");
}

// Only the engine speed decides whether an engine is running; static items
// never age, so 127498 keeps going while the speed does.
TEST_F(EngineModel, StaleValuesStopTheirPGNsAndStaleSpeedStopsAll) {
  Report();
  Advance(25s);
  // Only the speed is refreshed, 25 s after the rest.
  engine.EngineData.SPN190_Engine_Speed.Set(900);
  Advance(10s);  // everything but the speed is 35 s old
  engine.CheckAll();
  // 127488 still goes out on a fresh speed although boost is stale, and 127498 on static items;
  // 127489 and 127493 have nothing fresh and stay quiet.
  EXPECT_EQ(SentPGNs(), (std::vector<uint32_t>{127488, 127498}));
  // Static items keep their values however old they are.
  EXPECT_EQ(engine.EngineData.SPN237_VIN.ValueOr(""), "VIN123");

  sent.clear();
  Advance(300s);  // every interval passed, the speed stale too
  engine.CheckAll();
  EXPECT_TRUE(sent.empty());
  // With the speed stale as well, the engine no longer counts as active.
  EXPECT_FALSE(engine.Active());
}

// A stale load or torque and values the byte cannot hold go out as not
// available (127), never as the wrapped 255 = -1 %.
TEST_F(EngineModel, LoadAndTorqueWithoutValueGoOutAsNotAvailable) {
  struct tCase {
    bool fresh;
    int8_t load, torque;
    int8_t sent_load, sent_torque;
  };
  // Stale load and torque give 127; a fresh load of 125 also gives 127 while a torque of 124 goes
  // out as it is; 0 and -125 pass unchanged.
  const tCase cases[] = {{false, 40, 40, 127, 127}, {true, 125, 124, 127, 124}, {true, 0, -125, 0, -125}};
  for (const tCase& c : cases) {
    // Each case starts from empty data, so nothing fresh carries over from the case before.
    engine.EngineData = tEngineData();
    // Speed keeps the engine running, and coolant gives 127489 a fresh value, without which the
    // ageing test shows it is not sent.
    engine.EngineData.SPN190_Engine_Speed.Set(800);
    engine.EngineData.SPN110_Coolant_Temperature.Set(350);
    if (c.fresh) {
      engine.EngineData.SPN92_Percent_Load.Set(c.load);
      engine.EngineData.SPN513_Percent_Torque.Set(c.torque);
    }
    sent.clear();
    // Marks the PGN as unsent so each case sends it at once, whatever its interval.
    engine.PGN_127489->never_sent = true;
    engine.CheckAll();
    ASSERT_EQ(Sent(127489).size(), 1u);
    const t127489 v = Read127489(Sent(127489)[0]);
    EXPECT_EQ(v.load, c.sent_load) << "load " << int{c.load} << " fresh " << c.fresh;
    EXPECT_EQ(v.torque, c.sent_torque) << "torque " << int{c.torque} << " fresh " << c.fresh;
  }
}

TEST_F(EngineModel, TroubleCodesRaiseTheirStatusBits) {
  struct tCase {
    uint32_t spn;
    uint8_t fmi;
    uint16_t flags;
  };
  // SPN and FMI decide together: 110 raises 0x0002 for FMI 0 or 16 but not 1, 100 raises 0x0004
  // for FMI 1 or 18 but not 0, 127 raises the same 0x0004, and 102 raises 0x0800 only for FMI 16.
  // The last three raise nothing; 97 + 65536 shows the whole SPN is compared, not its low 16 bits.
  const tCase cases[] = {
      {110, 1, 0},       {110, 0, 0x0002}, {110, 16, 0x0002},  {175, 0, 0x0002},  {177, 16, 0x0002}, {100, 1, 0x0004},
      {100, 18, 0x0004}, {100, 0, 0},      {127, 1, 0x0004},   {98, 1, 0x0008},   {94, 18, 0x0010},  {158, 1, 0x0020},
      {111, 1, 0x0040},  {97, 0, 0x0100},  {97, 31, 0x0100},   {102, 16, 0x0800}, {102, 1, 0},       {190, 0, 0x1000},
      {366, 0, 0},       {4206, 0, 0},     {97 + 65536, 0, 0},
  };
  tEngineData& d = engine.EngineData;
  for (const tCase& c : cases) {
    // Each case overwrites the single code.
    d.DTC_count.Set(1);
    d.DTC_data[0] = {c.spn, c.fmi, 1};
    EXPECT_EQ(engine.N2K_Engine_Status_Flags(), c.flags) << "SPN " << c.spn << " FMI " << int{c.fmi};
  }
  // Count 2 with three codes filled: 0x0002 from 110 and 0x0004 from 100 make 0x0006, and 190's
  // 0x1000 lies beyond the count.
  d.DTC_count.Set(2);
  d.DTC_data[0] = {110, 0, 1};
  d.DTC_data[1] = {100, 1, 1};
  d.DTC_data[2] = {190, 0, 1};
  EXPECT_EQ(engine.N2K_Engine_Status_Flags(), 0x0006) << "only the codes counted";
  d.DTC_count.Set(0);
  EXPECT_EQ(engine.N2K_Engine_Status_Flags(), 0);
}

TEST_F(EngineModel, ValuesForThePersonInTheirUnits) {
  Report();
  engine.EngineData.DTC_count.Set(1);
  // The code is set at the start, so its count is 35 s old when the values are taken, and the dtc
  // list comes out empty.
  engine.EngineData.DTC_data[0] = {110, 0, 2};
  Advance(20s);
  // These four values are refreshed 20 s in, so they are 15 s old at the read and still reported;
  // the rest are 35 s old and left out.
  engine.EngineData.SPN190_Engine_Speed.Set(1000);
  engine.EngineData.SPN110_Coolant_Temperature.Set(353.15);
  engine.EngineData.SPN247_Total_Hours.Set(3600000);
  engine.EngineData.SPN100_Oil_Pressure.Set(400000);
  Advance(15s);  // the others are stale now
  nlohmann::json values;
  engine.EngineValues(values);
  // Numbers go out as strings with six decimals in the person's units: 353.15 K as 80 °C, 3600000
  // s as 1000 hours, 400000 Pa as 400 kPa. Rated speed, VIN and software identification never age.
  const nlohmann::json expected = {
      {"instance", "1"},
      {"active", "True"},
      {"speed_rpm", "1000.000000"},
      {"coolant_temperature_C", "80.000000"},
      {"hours", "1000.000000"},
      {"oil_pressure_kPa", "400.000000"},
      {"rated_speed_rpm", "3000.000000"},
      {"vin", "VIN123"},
      {"software_id", "0102030405"},
      {"dtc", nlohmann::json::array()},
  };
  EXPECT_EQ(values, expected) << values.dump();

  // Refreshing the count brings the stored code back, each of its fields as a string.
  engine.EngineData.DTC_count.Set(1);
  engine.EngineValues(values);
  EXPECT_EQ(values["dtc"], nlohmann::json::parse(R"([{"spn":"110","fmi":"0","oc":"2"}])"));
}

}  // namespace
