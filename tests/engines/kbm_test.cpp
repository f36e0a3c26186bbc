// The KBM battery monitors on a J1939 link with a fake port: sensors learnt
// and moved into their address range, measurements kept with their age,
// configured sensors sent as battery PGNs (read back with the project's own
// parsers), the report of the KBM command.
#include "engines/kbm.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bridge/dispatch.h"
#include "core/clock.h"
#include "core/config.h"
#include "engines/engines_module.h"
#include "engines/j1939_link.h"
#include "hw/device_manager.h"
#include "n2k/pgn_power.h"
#include "tests/support/fake_can_port.h"
#include "tests/support/temp_dir.h"

namespace {

using tBytes = std::vector<uint8_t>;

// Serial numbers as the sensors send them, least significant byte first.
constexpr uint32_t SN_A = 0x01020304;
constexpr uint32_t SN_B = 0x0A0B0C0D;
constexpr uint32_t SN_C = 777;

constexpr uint8_t Configured = 0x80;  // status byte 1

tBytes Announcement(uint32_t serial, uint8_t status1 = Configured) {
  return {0x01, status1, 7, 3, uint8_t(serial), uint8_t(serial >> 8), uint8_t(serial >> 16), uint8_t(serial >> 24)};
}

tBytes Reading(uint8_t parameter, float value) {
  tBytes bytes{0, parameter, 0, 0, 0, 0, 0, 0};
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  for (int i = 0; i < 4; ++i) bytes[4 + i] = uint8_t(bits >> (8 * i));
  return bytes;
}

// Battery 0 is sensor A: instance 2, 100 Ah, charging above 0.5 A, all three PGNs.
const std::string Battery0 =
    "<KBM0><sn>16909060</sn><instance>2</instance><capacity>100</capacity><peukert>1.25</peukert>"
    "<zero_current>1000</zero_current><is_active>True</is_active><PGN127506>Enable</PGN127506>"
    "<PGN127508>Enable</PGN127508><PGN127513>Enable</PGN127513></KBM0>";

class KBMTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetConfigurationStore();
    DeviceManager.Clear();
    dir_.Write("ZELConfig.xml", "<ZEL><KBM><is_active>True</is_active>" + Battery0 + "</KBM></ZEL>");
    ASSERT_TRUE(configuration.TryLoad(dir_.File("ZELConfig.xml").c_str()));
    ProcessN2k_Tap = [this](const tN2kMsg& msg) { sent_.push_back(msg); };
    auto port = std::make_unique<tFakeCANPort>();
    port_ = port.get();
    J1939 = std::make_unique<tJ1939_CAN>(std::move(port));
    ASSERT_TRUE(J1939->Open("can1"));
    // The link holds an address before it may send anything.
    J1939->ParseMessages();
    clock_.Advance(std::chrono::milliseconds(300));
    J1939->ParseMessages();
    ASSERT_TRUE(J1939->AddressClaimed());
    port_->ClearSent();
    Digital_Sensor_Gateway_Enabled = true;
    testing::internal::CaptureStdout();
    for (const tStartHook& hook : KBM_Module.start) hook.run();
    console_ = testing::internal::GetCapturedStdout();
  }
  void TearDown() override {
    KBMList.reset();
    J1939.reset();
    Digital_Sensor_Gateway_Enabled = false;
    ProcessN2k_Tap = nullptr;
    DeviceManager.Clear();
    ResetConfigurationStore();
  }

  // One frame from a sensor through the link; what the console said.
  std::string FromSensor(long pgn, uint8_t source, const tBytes& bytes) {
    port_->Queue(MakeFrame(static_cast<uint32_t>(pgn), source, 255, bytes));
    testing::internal::CaptureStdout();
    J1939->ParseMessages();
    return testing::internal::GetCapturedStdout();
  }
  std::vector<tN2kMsg> Pass() {
    sent_.clear();
    for (const tPassHook& hook : KBM_Module.pass) hook.run();
    return sent_;
  }

  zel::tScopedManualClock clock_;
  tTempDir dir_;
  tFakeCANPort* port_ = nullptr;
  std::vector<tN2kMsg> sent_;
  std::string console_;
};

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(KBMTest, SensorsAreKeptInsideTheirAddressRange) {
  ASSERT_TRUE(KBMList && KBMList->is_active);
  EXPECT_TRUE(Has(console_, "N2K:  Initializing KBM Configuration"));

  // Outside the range: told to move to the lowest free address, not listed.
  std::string said = FromSensor(KBM_PGN_Status, KBM_default_address, Announcement(SN_A));
  EXPECT_TRUE(Has(said, "N2K:  New KBM sensor SN 16909060 found at address 141")) << said;
  EXPECT_TRUE(Has(said, "N2K:  KBM Address conflict.  Moving 16909060 at 141 to 142")) << said;
  ASSERT_EQ(port_->Sent().size(), 1u);
  const tFakeFrame move = port_->Sent()[0];
  EXPECT_EQ(move.id, 0x18FA0200u | J1939->SourceAddress());  // priority 6, PGN 64002, from us
  EXPECT_EQ(move.len, 8);
  EXPECT_EQ(move.data, (std::array<uint8_t, 8>{0, 0, 0, 142, 0x04, 0x03, 0x02, 0x01}));
  EXPECT_EQ(KBMList->BySerial(SN_A), nullptr);

  // Where it was told to go it is learnt, and matched to its battery.
  said = FromSensor(KBM_PGN_Status, 142, Announcement(SN_A));
  EXPECT_TRUE(Has(said, "N2K:  KBM 16909060 matched to configuration at 0")) << said;
  EXPECT_TRUE(Has(said, "N2K:  KBM added to list.  SN = 16909060 at source address 142 instance 2")) << said;

  // Two sensors at 145: the second goes to the lowest address nobody holds.
  FromSensor(KBM_PGN_Status, 145, Announcement(SN_C));
  port_->ClearSent();
  said = FromSensor(KBM_PGN_Status, 145, Announcement(SN_B));
  EXPECT_TRUE(Has(said, "N2K:  KBM Address conflict at 145 with SN 777")) << said;
  EXPECT_TRUE(Has(said, "Moving 168496141 at 145 to 143")) << said;
  ASSERT_EQ(port_->Sent().size(), 1u);
  EXPECT_EQ(port_->Sent()[0].data[3], 143);
  EXPECT_EQ(KBMList->BySerial(SN_B), nullptr);

  // A known sensor that moved by itself keeps its place in the list.
  said = FromSensor(KBM_PGN_Status, 150, Announcement(SN_C));
  EXPECT_TRUE(Has(said, "N2K:  KBM SN 777 source address is now 150")) << said;
  EXPECT_EQ(KBMList->ByAddress(150), KBMList->BySerial(SN_C));
  EXPECT_EQ(KBMList->kbm_list.size(), 2u);
}

TEST_F(KBMTest, NoFreeAddressIsTold) {
  for (uint8_t address = KBM_start_address_range; address <= KBM_end_address_range; ++address) {
    FromSensor(KBM_PGN_Status, address, Announcement(1000 + address));
  }
  port_->ClearSent();
  const std::string said = FromSensor(KBM_PGN_Status, 146, Announcement(SN_B));
  EXPECT_TRUE(Has(said, "N2K:  Unable to resolve KBM Address conflict at 168496141")) << said;
  EXPECT_TRUE(port_->Sent().empty());
}

TEST_F(KBMTest, MeasurementsAreKeptForTheSensorAtTheirSource) {
  FromSensor(KBM_PGN_Status, 142, Announcement(SN_A));
  tKBM& kbm = *KBMList->BySerial(SN_A);
  FromSensor(KBM_PGN_Measurement, 142, {0, 6, 0, 0, 0, 80, 153, 0});
  EXPECT_EQ(kbm.state_of_charge.value, 80);
  EXPECT_DOUBLE_EQ(kbm.terminal_temperature.value, 298.15);  // 153 - 128 = 25 C
  FromSensor(KBM_PGN_Measurement, 142, Reading(8, 12.5f));
  FromSensor(KBM_PGN_Measurement, 142, Reading(9, -3.0f));
  FromSensor(KBM_PGN_Measurement, 142, Reading(7, 125.0f));
  EXPECT_DOUBLE_EQ(kbm.terminal_voltage.value, 12.5);
  EXPECT_DOUBLE_EQ(kbm.load_or_charge_current.value, -3.0);
  EXPECT_DOUBLE_EQ(kbm.time_remaining.value, 125);
  // Charging (2 A above the 0.5 A threshold): no time remaining.
  FromSensor(KBM_PGN_Measurement, 142, Reading(9, 2.0f));
  FromSensor(KBM_PGN_Measurement, 142, Reading(7, 125.0f));
  EXPECT_DOUBLE_EQ(kbm.time_remaining.value, -1);
  // No number: the last reading stays and ages out.
  FromSensor(KBM_PGN_Measurement, 142, Reading(8, std::nanf("")));
  EXPECT_DOUBLE_EQ(kbm.terminal_voltage.value, 12.5);

  EXPECT_TRUE(Has(FromSensor(KBM_PGN_Measurement, 142, Reading(12, 1.0f)), "N2K:  Invalid KBM data received 12"));
  EXPECT_TRUE(Has(FromSensor(KBM_PGN_Measurement, 99, Reading(8, 1.0f)),
                  "N2K:  Data received from unrecognized KBM at source 99"));
}

// Each handler reads only the bytes it is given (the sanitizers see a read
// past this exact-size buffer).
TEST_F(KBMTest, ShortFramesAreToldAndNotRead) {
  FromSensor(KBM_PGN_Status, 142, Announcement(SN_A));
  const auto handlers = {Handle_KBM_64003, Handle_KBM_64000, Handle_KBM_64064, Handle_KBM_64117, Handle_KBM_64112};
  testing::internal::CaptureStdout();
  for (const auto handler : handlers) {
    for (int len = 0; len < 8; ++len) {
      const auto bytes = std::make_unique<uint8_t[]>(static_cast<size_t>(len));
      EXPECT_FALSE(handler(142, len, bytes.get())) << len;
    }
  }
  EXPECT_TRUE(Has(testing::internal::GetCapturedStdout(), "has 0 bytes"));
  EXPECT_EQ(KBMList->kbm_list.size(), 1u);
}

TEST_F(KBMTest, ConfiguredSensorGoesOutAsBatteryPGNs) {
  FromSensor(KBM_PGN_Status, 142, Announcement(SN_A));
  FromSensor(KBM_PGN_Measurement, 142, {0, 6, 0, 0, 0, 80, 153, 0});
  FromSensor(KBM_PGN_Measurement, 142, Reading(8, 12.5f));
  FromSensor(KBM_PGN_Measurement, 142, Reading(9, -3.2f));
  FromSensor(KBM_PGN_Measurement, 142, Reading(7, 125.0f));
  FromSensor(KBM_PGN_Measurement, 142, Reading(10, 40.0f));

  std::vector<tN2kMsg> sent = Pass();
  ASSERT_EQ(sent.size(), 3u);
  uint8_t sid, instance, soc, soh;
  tN2kDCType type;
  double remaining, ripple, capacity;
  ASSERT_TRUE(ZEL_ParseN2kPGN127506(sent[0], sid, instance, type, soc, soh, remaining, ripple, capacity));
  EXPECT_EQ(instance, 2);
  EXPECT_EQ(type, N2kDCt_Battery);
  EXPECT_EQ(soc, 80);
  EXPECT_EQ(soh, 0xFF);
  EXPECT_EQ(sent[0].Data[5] | sent[0].Data[6] << 8, 125);  // the field counts minutes
  EXPECT_DOUBLE_EQ(capacity, 40);
  uint8_t battery, sid_508;
  double volts, amps, kelvin;
  ASSERT_TRUE(ParseN2kPGN127508(sent[1], battery, volts, amps, kelvin, sid_508));
  EXPECT_EQ(battery, 2);
  EXPECT_EQ(sid_508, sid);  // the pair belongs together
  EXPECT_NEAR(volts, 12.5, 0.005);
  EXPECT_NEAR(amps, -3.2, 0.05);
  EXPECT_NEAR(kelvin, 298.15, 0.005);
  tN2kBatType bat_type;
  tN2kBatEqSupport equalisation;
  tN2kBatNomVolt nominal;
  tN2kBatChem chemistry;
  double bat_capacity, peukert;
  int8_t coefficient, efficiency;
  ASSERT_TRUE(ParseN2kPGN127513(sent[2], battery, bat_type, equalisation, nominal, chemistry, bat_capacity, coefficient,
                                peukert, efficiency));
  EXPECT_EQ(battery, 2);
  EXPECT_EQ(equalisation, N2kDCES_Unavailable);
  EXPECT_NEAR(bat_capacity, 360000, 3600);  // 100 Ah in coulomb
  EXPECT_NEAR(peukert, 1.25, 0.002);

  // Charging: the time remaining is not available.
  FromSensor(KBM_PGN_Measurement, 142, Reading(9, 2.0f));
  FromSensor(KBM_PGN_Measurement, 142, Reading(7, 125.0f));
  clock_.Advance(std::chrono::seconds(2));
  sent = Pass();
  ASSERT_FALSE(sent.empty());
  ASSERT_TRUE(ZEL_ParseN2kPGN127506(sent[0], sid, instance, type, soc, soh, remaining, ripple, capacity));
  EXPECT_EQ(sent[0].Data[5] | sent[0].Data[6] << 8, 0xFFFF);

  // Silent for longer than the values live: everything measured is unknown.
  clock_.Advance(std::chrono::seconds(31));
  sent = Pass();
  ASSERT_GE(sent.size(), 2u);
  ASSERT_TRUE(ZEL_ParseN2kPGN127506(sent[0], sid, instance, type, soc, soh, remaining, ripple, capacity));
  EXPECT_EQ(soc, 0xFF);
  EXPECT_EQ(capacity, N2kDoubleNA);
  ASSERT_TRUE(ParseN2kPGN127508(sent[1], battery, volts, amps, kelvin, sid_508));
  EXPECT_EQ(volts, N2kDoubleNA);
  EXPECT_EQ(amps, N2kDoubleNA);
  EXPECT_EQ(kelvin, N2kDoubleNA);
}

// Only a sensor that says it is configured and matches a configured battery
// has schedules; the others are listed and never sent.
TEST_F(KBMTest, UnconfiguredOrUnmatchedSensorsAreNeverSent) {
  FromSensor(KBM_PGN_Status, 142, Announcement(SN_A, 0x00));  // battery 0's serial, not configured
  FromSensor(KBM_PGN_Status, 143, Announcement(SN_B));        // configured, no battery of its serial
  for (uint8_t source : {142, 143}) {
    FromSensor(KBM_PGN_Measurement, source, {0, 6, 0, 0, 0, 80, 153, 0});
    FromSensor(KBM_PGN_Measurement, source, Reading(8, 12.5f));
  }
  EXPECT_EQ(KBMList->kbm_list.size(), 2u);
  EXPECT_TRUE(Pass().empty());
  clock_.Advance(std::chrono::seconds(5));
  EXPECT_TRUE(Pass().empty());
}

// A sensor configured after it was learnt takes its battery's settings then,
// and is sent from that pass on.
TEST_F(KBMTest, SensorConfiguredLaterIsMatchedThen) {
  FromSensor(KBM_PGN_Status, 142, Announcement(SN_A, 0x00));
  FromSensor(KBM_PGN_Measurement, 142, Reading(8, 12.5f));
  EXPECT_TRUE(Pass().empty());
  EXPECT_TRUE(
      Has(FromSensor(KBM_PGN_Status, 142, Announcement(SN_A)), "N2K:  KBM 16909060 matched to configuration at 0"));
  FromSensor(KBM_PGN_Measurement, 142, Reading(8, 12.5f));
  bool battery_status = false;
  for (const tN2kMsg& msg : Pass()) battery_status |= msg.PGN == 127508;
  EXPECT_TRUE(battery_status);
}

// A battery's settings and their defaults as 127513 and the charging test use them.
TEST_F(KBMTest, BatterySettingsAndTheirDefaults) {
  dir_.Write("ZELConfig.xml",
             "<ZEL><KBM><KBM0></KBM0>"
             "<KBM1><type>2</type><chemistry>3</chemistry><temp_coefficient>12</temp_coefficient>"
             "<nmea_voltage>1</nmea_voltage><capacity>200</capacity><zero_current>1000</zero_current></KBM1>"
             "<KBM2><type>1</type><temp_coefficient>5</temp_coefficient></KBM2></KBM></ZEL>");
  ResetConfigurationStore();
  ASSERT_TRUE(configuration.TryLoad(dir_.File("ZELConfig.xml").c_str()));
  const struct {
    int type, chemistry, nominal, coefficient;
    double capacity, threshold;
  } expected[] = {
      {0, 0, 15, 127, N2kDoubleNA, 0},
      {15, 1, 1, 127, 720000, 0.5},  // any chemistry but lead-acid is stored as 1, with type 15
      {1, 0, 15, 5, N2kDoubleNA, 0},
  };
  for (int n = 0; n < 3; ++n) {
    SCOPED_TRACE(n);
    tKBM kbm(142, 1);
    testing::internal::CaptureStdout();
    kbm.LoadConfiguration(n);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(kbm.battery_type, expected[n].type);
    EXPECT_EQ(kbm.battery_chemistry, expected[n].chemistry);
    EXPECT_EQ(kbm.nominal_voltage, expected[n].nominal);
    EXPECT_EQ(kbm.temperature_coefficient, expected[n].coefficient);
    EXPECT_DOUBLE_EQ(kbm.battery_capacity, expected[n].capacity);
    EXPECT_DOUBLE_EQ(kbm.charging_threshold, expected[n].threshold);
  }
}

TEST_F(KBMTest, CommandReportsSensorsHeardLately) {
  const tCommand& command = KBM_Module.commands[0];
  ASSERT_EQ(command.word, "KBM");
  FromSensor(KBM_PGN_Status, 142, Announcement(SN_A));
  FromSensor(KBM_PGN_Measurement, 142, {0, 6, 0, 0, 0, 80, 153, 0});
  FromSensor(KBM_PGN_Measurement, 142, Reading(8, 12.5f));
  FromSensor(KBM_PGN_Firmware_Load, 0, Announcement(SN_B, 0));
  FromSensor(KBM_PGN_Command_Result, 142, {5, 0, 0, 0, 0, 0, 1, 9});

  nlohmann::json document = "left over";
  EXPECT_TRUE(KBMList->KBMListValues(document));
  EXPECT_EQ(document, nlohmann::json::parse(R"({
    "KBM16909060": {"status": "384", "model": "3", "fv": "7", "address": 142, "soc": "80",
                    "temp": "25.000000", "voltage": "12.500000", "lastcommand": "9", "lastresult": "1"},
    "KBM168496141": {"status": "256", "model": "3", "fv": "7", "address": 0}})"));

  // Silent sensors drop out; one loading firmware stays.
  clock_.Advance(std::chrono::seconds(31));
  tReply reply;
  EXPECT_TRUE(command.handler("", reply));
  EXPECT_EQ(reply.Bytes(),
            "!!!!!J{\"KBM168496141\":{\"address\":0,\"fv\":\"7\",\"model\":\"3\",\"status\":\"256\"}}\n");

  KBMList.reset();
  EXPECT_FALSE(command.handler("", reply));
}

}  // namespace
