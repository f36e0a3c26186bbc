/*
 * Table-driven tests for the slot devices. Each case configures one slot from a settings string,
 * feeds the fixture an input and an MCU fault code, and checks the value and status the device
 * reports. Further tests check that range flags reach the function through DeviceManager.CheckAll.
 * They also check that settings unable to yield a value give one console line and Settings_Error
 * for every input, that descriptors are found by name, and that CreateDevice builds the expected
 * class for each function type.
 */
#include "hw/analog_devices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <typeinfo>

#include "hw/binary_device.h"
#include "hw/relay_device.h"
#include "hw/windlass_device.h"
#include "tests/hw/slot_fixture.h"

namespace {

// Marks a case with no expected value; it is checked with isnan because NaN never compares equal
// to itself.
constexpr double NA = std::numeric_limits<double>::quiet_NaN();

// A 10 kOhm NTC whose reading is its resistance in ohms (hardware word 10 x 1000 / r25).
const std::string Ntc = "mcu=0x000A r25=10000 rta1=1.129148e-3 rtb1=2.34125e-4 rtc1=0 rtd1=8.76741e-8 ";

// One reading case: what names it in SCOPED_TRACE, FT and settings configure slot 1, and status is
// the expected last_status.
struct tReadingCase {
  const char* what;
  tFunction_type FT;
  std::string settings;
  float input;  // mA, ohms, volts, kelvin; for switches 1 = closed
  // Fault code handed to Input with the reading. The cases expect it to come back as the status in
  // most classes, but not for a near-zero voltage, the test device or a code above a byte.
  int fault;
  double value;  // NaN: no value
  uint8_t status;
};

// Expected values map the input span onto min_nmea..max_nmea: 12 mA is half of 4-20 mA, so 100 +
// 0.5 x 100 = 150. An inverted custom sender (min_r=200, max_r=0) at 50 ohm gives (200 - 50) / 200
// = 0.75, so 75. Calibration feeds the percentage p to c0 + c1 p, as 10 + 0.5 x 50 = 35. A loop
// keeps 3 x 50 = 150, while a resistive sender is held at 100.
const tReadingCase Reading_Cases[] = {
    {"loop cut, below 3.9 mA", ft_pressure, "min_nmea=100 max_nmea=200", 3.8F, 0, 100, Under_Range_Error},
    {"loop above 20.1 mA", ft_pressure, "min_nmea=100 max_nmea=200", 20.2F, 0, 200, Over_Range_Error},
    {"loop midpoint", ft_pressure, "min_nmea=100 max_nmea=200", 12, 0, 150, 0},
    {"loop MCU fault passes", ft_pressure, "min_nmea=100 max_nmea=200", 12, 5, 150, 5},
    {"calibration with only c0 is off", ft_CLfluid_level, "min_nmea=0 max_nmea=100 caltype=advanced coefficients/c0=10",
     12, 0, 50, 0},
    {"calibration c0 + c1 p", ft_CLfluid_level,
     "min_nmea=0 max_nmea=100 caltype=advanced coefficients/c0=10 coefficients/c1=0.5", 12, 0, 35, 0},
    {"loop calibration not clamped", ft_CLfluid_level,
     "min_nmea=0 max_nmea=100 caltype=advanced coefficients/c0=0 coefficients/c1=3", 12, 0, 150, 0},
    {"us sender 30 ohm full", ft_fluid_level, "std=us min_nmea=0 max_nmea=100", 30, 0, 100, 0},
    {"us sender 240 ohm empty", ft_fluid_level, "std=us min_nmea=0 max_nmea=100", 240, 0, 0, 0},
    {"us sender 27 ohm as 30", ft_fluid_level, "std=us min_nmea=0 max_nmea=100", 27, 0, 100, Under_Range_Error},
    {"us sender 29 ohm in tolerance", ft_fluid_level, "std=us min_nmea=0 max_nmea=100", 29, 0, 100, 0},
    {"euro sender half", ft_fluid_level, "std=euro min_nmea=0 max_nmea=100", 95, 0, 50, 0},
    {"sender MCU fault passes", ft_fluid_level, "std=euro min_nmea=0 max_nmea=100", 95, 5, 50, 5},
    {"euro sender open", ft_fluid_level, "std=euro min_nmea=0 max_nmea=100", 5000, 0, 100, Over_Range_Error},
    {"custom sender inverted", ft_rudder_angle, "min_r=200 max_r=0 min_nmea=0 max_nmea=100", 50, 0, 75, 0},
    {"sender calibration clamped", ft_fluid_level,
     "std=euro min_nmea=0 max_nmea=100 caltype=advanced coefficients/c0=0 coefficients/c1=3", 95, 0, 100, 0},
    {"voltage sender half", ft_dcv_fluid_level, "min_r=0.5 max_r=4.5 min_nmea=0 max_nmea=100", 2.5F, 0, 50, 0},
    {"voltage sender near 0 V under range", ft_dcv_fluid_level, "min_r=0.5 max_r=4.5 min_nmea=0 max_nmea=100", 0.02F, 9,
     0, Under_Range_Error},
    {"voltage sender above", ft_dcv_fluid_level, "min_r=0.5 max_r=4.5 min_nmea=0 max_nmea=100", 4.6F, 0, 100,
     Over_Range_Error},
    {"DC voltage near 0 V is good", ft_dcv, "", 0.02F, 9, 0.02, 0},
    {"DC voltage limited to 75 V", ft_dcv, "", 80, 0, 75, 0},
    {"DC voltage MCU fault passes", ft_dcv, "", 12.5F, 9, 12.5, 9},
    {"thermistor 25 C, equal limits not clamped", ft_thermistor, Ntc + "min_nmea=0 max_nmea=0", 10000, 0, 298.15, 0},
    {"thermistor clamped", ft_thermistor, Ntc + "min_nmea=280 max_nmea=200", 10000, 0, 280, 0},
    {"thermistor no resistance", ft_thermistor, Ntc, 0, 0, NA, Bad_Reading_Error},
    {"thermistor negative resistance", ft_thermistor, Ntc, -5, 0, NA, Bad_Reading_Error},
    {"thermistor MCU fault kept", ft_thermistor, Ntc, 0, 6, NA, 6},
    {"thermistor without hardware word", ft_thermistor, "r25=10000 rta1=1e-3 rtb1=2e-4", 10000, 0, NA,
     Bad_Reading_Error},
    {"thermocouple passes kelvin", ft_thermocouple, "min_nmea=0 max_nmea=1000", 800, 0, 800, 0},
    {"fault code beyond a byte is no reading", ft_thermocouple, "", 300, 0x100, 300, TP_Fault_NoReading},
    {"switch closed", ft_bswitch, "", 1, 0, 1, 0},
    {"switch inverted", ft_run, "invert=1", 1, 0, 0, 0},
    {"switch MCU fault passes", ft_bswitch, "invert=1", 0, 4, 1, 4},
    {"test device", ft_TEST, "value=42.5", 0, 9, 42.5, 0},
};

class SlotReadings : public tSlotFixture {};

TEST_F(SlotReadings, ValueAndStatusPerDeviceClass) {
  for (const auto& c : Reading_Cases) {
    SCOPED_TRACE(c.what);
    // Cleared for every case so no device from an earlier case stays in the manager.
    DeviceManager.Clear();
    UseSlots({c.settings});
    tDevice* device = AddSlot(1, c.FT);
    ASSERT_NE(device, nullptr);
    // The analog input and the switch line of slot index 0 are both set from the case, so each
    // class reads whichever it uses; any nonzero input is a closed switch.
    Input(0, c.input, c.fault);
    Switch(0, c.input != 0);
    const double value = device->GetValue();
    if (std::isnan(c.value)) {
      EXPECT_TRUE(std::isnan(value)) << value;
    } else {
      // Tolerance is 0.01 up to a value of 100 and grows by 1% beyond it; for 298.15 it is 0.01 x
      // 2.98 = 0.0298.
      EXPECT_NEAR(value, c.value, 0.01 * std::max(1.0, std::fabs(c.value) / 100));
    }
    EXPECT_EQ(device->last_status, c.status);
  }
}

// Sees what the manager hands a function.
struct tRecordingFunction : tFunction {
  // Keeps the last value and status handed over; status stays 0xFF until the first call.
  void SendPGNs(double v, uint8_t s) override {
    value = v;
    status = s;
  }
  double value = 0;
  uint8_t status = 0xFF;
};

// A clamped reading is no data: an open sender must not go out as a full tank.
TEST_F(SlotReadings, RangeFlagsReachTheFunction) {
  UseSlots({"std=euro min_nmea=0 max_nmea=100", "min_nmea=0 max_nmea=10"});
  auto tank = std::make_unique<tRecordingFunction>();
  auto pressure = std::make_unique<tRecordingFunction>();
  // Raw pointers are taken before ownership moves into the manager, so the test can still read
  // what each function was given.
  const auto* tank_seen = tank.get();
  const auto* pressure_seen = pressure.get();
  AddSlot(1, ft_fluid_level, std::move(tank));
  AddSlot(2, ft_pressure, std::move(pressure));
  Input(0, 100000);  // open
  Input(1, 0);       // cut loop
  // The open tank's reading, clamped to 100, must arrive flagged Over_Range_Error, and the cut
  // loop Under_Range_Error, rather than as plain values.
  DeviceManager.CheckAll();
  EXPECT_EQ(tank_seen->status, Over_Range_Error);
  EXPECT_EQ(pressure_seen->status, Under_Range_Error);
  Input(0, 95);
  Input(1, 12);
  DeviceManager.CheckAll();
  EXPECT_EQ(tank_seen->status, 0);
  EXPECT_DOUBLE_EQ(tank_seen->value, 50);
  EXPECT_EQ(pressure_seen->status, 0);
}

// setting_named is the text that the single refusal line must contain.
struct tRefusedCase {
  tFunction_type FT;
  std::string settings;
  std::string setting_named;
};

const tRefusedCase Refused_Cases[] = {
    {ft_thermistor, "mcu=0x000A r25=0 rta1=1e-3 rtb1=2e-4", "r25"},
    {ft_thermistor, "mcu=0x000A r25=-10000 rta1=1e-3 rtb1=2e-4", "r25"},
    {ft_thermistor, "mcu=0x000A r25=10000", "rta1"},
    {ft_fluid_level, "std=custom min_r=100 max_r=100 min_nmea=0 max_nmea=100", "min_r"},
    {ft_wind_speed, "min_nmea=0 max_nmea=100", "min_r"},
    {ft_dcv_fluid_level, "min_r=2 max_r=2 min_nmea=0 max_nmea=100", "min_r"},
    {ft_windlassCounter, "rodePerRev=0 instance=1", "rodePerRev"},
    {ft_windlassCounter, "rodePerRev=-0.1 instance=1", "rodePerRev"},
    {ft_windlassCounter, "rodePerRev=nan instance=1", "rodePerRev"},
    {ft_relay, "cposition=29 cinstance=0", "cposition"},
    {ft_relay, "cposition=0 cinstance=0", "cposition"},
    {ft_relay, "cposition=3 cinstance=256", "cinstance"},
};

// Settings that would divide by zero or address no switch: one line naming
// the setting, and no value for ever, whatever the input does.
TEST_F(SlotReadings, SettingsWithoutValueAreRefused) {
  for (const auto& c : Refused_Cases) {
    SCOPED_TRACE(c.settings);
    DeviceManager.Clear();
    // Cleared so that the newline count below sees only this case's output.
    console.clear();
    UseSlots({c.settings});
    tDevice* device = AddSlot(1, c.FT);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(std::count(console.begin(), console.end(), '\n'), 1) << console;
    EXPECT_NE(console.find(c.setting_named), std::string::npos) << console;
    EXPECT_NE(console.find("slot reports no value"), std::string::npos) << console;
    EXPECT_TRUE(DeviceManager.responder_list.empty());  // a refused relay takes no command
    // The inputs run from zero to very large, so no input brings a value back.
    for (const float input : {0.0F, 1.0F, 50.0F, 10000.0F}) {
      Input(0, input);
      Switch(0, input != 0);
      EXPECT_TRUE(std::isnan(device->GetValue()));
      EXPECT_EQ(device->last_status, Settings_Error);
    }
  }
}

TEST(DeviceTypes, TableLookupAndDevicePerType) {
  EXPECT_EQ(Device_Descriptors().size(), 40u);
  EXPECT_EQ(FindDeviceDescriptor("Rotation Rate")->FT, ft_rotation_rate);  // the second row never
  EXPECT_EQ(FindDeviceDescriptor("Windlass Direction")->CT, CT_RunInd);
  EXPECT_EQ(FindDeviceDescriptor("DC Voltage Sensor")->FT, ft_CLdcv);
  // An empty name and an unknown name both return null rather than a row.
  EXPECT_EQ(FindDeviceDescriptor(""), nullptr);
  EXPECT_EQ(FindDeviceDescriptor("relay"), nullptr);
}

TEST_F(SlotReadings, DevicePerFunctionType) {
  UseSlots({""});
  // The settings CreateDevice reads are taken from slot 1, whose settings are empty.
  SetConfigBase("ZEL/slots/slot1/settings");
  struct {
    tFunction_type FT;
    const std::type_info* type;  // null: no device
  } const cases[] = {
      {ft_nonetype, nullptr},
      {ft_disabled, nullptr},
      {ft_decibel, nullptr},
      {ft_engine, nullptr},
      {ft_DFM_flow, nullptr},
      {ft_DFM_volume, nullptr},
      {ft_KBM, nullptr},
      {ft_thermocouple, &typeid(tThermocouple_Device)},
      {ft_rotational_sensor, &typeid(tCurrentLoop_Device)},
      {ft_CLdcv, &typeid(tCurrentLoop_Device)},
      {ft_run, &typeid(tBinary_Device)},
      {ft_wind_speed, &typeid(tResistive_Device)},
      {ft_dcv_fluid_level, &typeid(tDCV_Sensor_Device)},
      {ft_dcv, &typeid(tDC_Voltage_Device)},
      {ft_relay, &typeid(tRelay_Device)},
      {ft_N0183, &typeid(tDevice)},
      {ft_windlassCounter, &typeid(tWindlassCounter_Device)},
      {ft_windlassDirection, &typeid(tWindlassDirection_Device)},
  };
  testing::internal::CaptureStdout();  // refusals of the empty settings
  for (const auto& c : cases) {
    const auto device = CreateDevice(c.FT);
    if (c.type == nullptr) {
      EXPECT_EQ(device, nullptr) << int{c.FT};
    } else {
      ASSERT_NE(device, nullptr) << int{c.FT};
      // typeid on a reference to a polymorphic object gives its dynamic type, so the exact class
      // is checked; ft_N0183 expects the plain tDevice.
      const tDevice& created = *device;
      EXPECT_EQ(typeid(created), *c.type) << int{c.FT};
    }
  }
  testing::internal::GetCapturedStdout();
}

}  // namespace
