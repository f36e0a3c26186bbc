// Start-up's slot wiring: each configured slot's TP, device and function.
#include <gtest/gtest.h>

#include "hw/binary_function.h"
#include "hw/environment_functions.h"
#include "hw/mcu.h"
#include "tests/hw/function_fixture.h"

namespace {

using namespace function_test;

// Resets the global MCU before and after each test, so TP data and a model number set by one test
// do not reach the next.
class ConfigureSlots : public tFunctionTest {
 protected:
  void SetUp() override {
    tFunctionTest::SetUp();
    MCU.Reset();  // model 1: ten slots
  }
  void TearDown() override {
    MCU.Reset();
    tFunctionTest::TearDown();
  }
};

TEST_F(ConfigureSlots, EachConfiguredSlotGetsItsTpDeviceAndFunction) {
  Slots({{"slot1", "Temperature", {{"mcu", "0x1a2"}, {"source", "3"}, {"PGN130312", "Enable"}}},
         {"slot2", "", {}},
         {"slot3", "Bogus", {}},
         {"slot4", "Disabled", {{"mcu", "0x10"}}},
         {"slot5", "Decibel", {}},
         {"slot6", "Switch", {{"position", "1"}, {"instance", "2"}, {"mcu", "17"}}}});
  // Runs slot configuration with stdout captured; the lines are then found by search, so their
  // order is not checked.
  const std::string console = Console(ConfigureDeviceFunctions);

  // Slots with an empty or unknown type are only logged, and slot7, which is absent from the file,
  // is logged as well. Decibel is configured but also prints that type 16 is not implemented. Each
  // TP is the slot number minus one.
  for (const char* line : {"N2K:  Configuring slot1 (TP 0) as Temperature using 1a2\n",
                           "N2K:  Slot slot2 device type  not configured\n",
                           "N2K:  Slot slot3 device type Bogus not configured\n",
                           "N2K:  Configuring slot4 (TP 3) as Disabled using 10\n",
                           "N2K:  Configuring slot5 (TP 4) as Decibel using 0\n",
                           "Device type not yet implemented: 16\n",
                           "N2K:  Configuring slot6 (TP 5) as Switch using 0\n",
                           "N2K:  Slot slot7 device type  not configured\n"}) {
    EXPECT_NE(console.find(line), std::string::npos) << line << console;
  }
  // The Temperature slot puts its TP in CT_CurrLoop with the mcu setting 0x1a2 as configuration
  // data; the unconfigured slot2 stays CT_None.
  EXPECT_EQ(MCU.TP_Data[0].TP_type, CT_CurrLoop);
  EXPECT_EQ(MCU.TP_Data[0].TP_config_data, 0x1a2);
  EXPECT_EQ(MCU.TP_Data[1].TP_type, CT_None);
  EXPECT_EQ(MCU.TP_Data[3].TP_config_data, 0x10) << "a disabled slot is configured too";
  EXPECT_EQ(MCU.TP_Data[5].TP_type, CT_Switch);

  // Only slot1 and slot6 make devices, since Disabled and Decibel set up their TPs without adding
  // one, so the switch is entry 1.
  ASSERT_EQ(DeviceManager.device_list.size(), 2u);
  const auto& temperature = *DeviceManager.device_list[0];
  EXPECT_EQ(temperature.TP, 0);
  EXPECT_EQ(temperature.slotnumber, 1);
  EXPECT_EQ(temperature.FT, ft_CLtemperature);
  ASSERT_NE(dynamic_cast<tTemperature_Function*>(temperature.Function.get()), nullptr);
  EXPECT_EQ(dynamic_cast<tTemperature_Function&>(*temperature.Function).source, 3) << "read under its own slot";
  const auto& sw = *DeviceManager.device_list[1];
  EXPECT_EQ(sw.TP, 5);
  ASSERT_NE(dynamic_cast<tBinary_Function*>(sw.Function.get()), nullptr);
  EXPECT_EQ(dynamic_cast<tBinary_Function&>(*sw.Function).instance, 2);
  // PGN130312 enabled in slot1's settings puts it in the extended transmit list.
  EXPECT_TRUE(Listed(130312));
}

TEST_F(ConfigureSlots, UnknownBoardHasNoSlots) {
  // A bad model number means no slots at all: nothing is logged, not even unconfigured slots, and
  // no device is made.
  MCU.hw_model_number = bad_hw_model_number;
  Slots({{"slot1", "Switch", {{"position", "1"}}}});
  EXPECT_EQ(Console(ConfigureDeviceFunctions), "");
  EXPECT_TRUE(DeviceManager.device_list.empty());
}

}  // namespace
