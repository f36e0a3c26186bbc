/*
 * Runs a tMCU against a fake bus whose configuration line is a value file in an emulated GPIO
 * root, and checks the bytes each pass writes. The fixture builds the emulated pins and board
 * lines, puts the fake bus into the MCU, zeroes the reset hold and settle times, and marks the MCU
 * running. Teardown stops the communication thread before the lines are destroyed. The tests cover
 * the configuration pass, one read pass across TP types, relay resends, model identification, busy
 * time-outs with and without the boot-loader line, and test mode.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

#include "hw/board_lines.h"
#include "hw/mcu.h"
#include "hw/mcu_thread.h"
#include "hw/slot_map.h"
#include "platform/sysfs_gpio.h"
#include "tests/hw/fake_mcu_bus.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

using namespace std::chrono_literals;
using tBytes = std::vector<uint8_t>;

namespace {

// A running MCU on a fake bus, with the board lines in an emulated GPIO root.
struct McuPasses : testing::Test {
  void SetUp() override {
    // The pin files must exist before CreateBoardLines runs against this root, and Board_Lines is
    // checked right after it.
    ASSERT_TRUE(MakeEmulatedGpioRoot(gpio.Path(), Board_Pins));
    CreateBoardLines();
    ASSERT_TRUE(Board_Lines);
    mcu.Reset();
    // Zero hold and settle times keep a reset caused by a busy time-out from stalling the threaded
    // tests.
    mcu.reset_hold = 0ms;
    mcu.reset_settle = 0ms;
    // The fake bus is given the value file of MCU_CFGN_PIN, so each recorded write carries the
    // configuration line's level, '1' or '0', as the expectations show.
    auto owned = std::make_unique<tFakeMcuBus>(GpioValuePath(gpio.Path(), MCU_CFGN_PIN));
    // The raw pointer stays usable while mcu owns the bus, which lasts until mcu.Reset in
    // TearDown.
    bus = owned.get();
    mcu.SetBus(std::move(owned));
    mcu.MCU_running = true;
  }
  void TearDown() override {
    // The thread is stopped first, so no pass can run while the board lines are being destroyed.
    StopMCUCommunication();
    DestroyBoardLines();
    mcu.Reset();
  }
  std::vector<tBytes> Written() {
    std::vector<tBytes> bytes;
    for (const auto& write : bus->Writes()) bytes.push_back(write.bytes);
    return bytes;
  }
  int CountWrites(uint8_t command) {
    int n = 0;
    // Only the first byte, the command, is compared, and empty writes are skipped so bytes[0] is
    // never read out of range.
    for (const tBytes& bytes : Written()) n += !bytes.empty() && bytes[0] == command;
    return n;
  }

  tTempDir gpio;
  tScopedEnv gpio_env{"ZEL_GPIO_SYSFS", gpio.Path()};
  tMCU mcu;
  tFakeMcuBus* bus = nullptr;
};

}  // namespace

TEST_F(McuPasses, ConfigurationPassRaisesTheLineAroundTheTPsAndEndsWithTheTraceLevel) {
  // Each configuration write is {0x01, TP, type, data high, data low}. For example, 0x1234 becomes
  // 0x12, 0x34, a thermistor is type 1 and a relay is type 6. TP 3 with CT_None is never written.
  mcu.ConfigureTP(0, CT_Thermistor, 0x1234);
  mcu.ConfigureTP(3, CT_None, 0x5555);  // unused: left out
  mcu.ConfigureTP(15, CT_Relay, 0x0001);
  // The trace level ends the pass as {0x05, 2}, written after the line has dropped to '0'.
  mcu_serial_trace_level = 2;
  mcu.UpdateConfiguration();
  mcu.BusyCycle();
  EXPECT_EQ(bus->Writes(), (std::vector<tFakeMcuBus::tWrite>{
                               {{0x01, 0, 1, 0x12, 0x34}, '1'}, {{0x01, 15, 6, 0x00, 0x01}, '1'}, {{0x05, 2}, '0'}}));
  EXPECT_FALSE(mcu.update_TP_configuration);
  EXPECT_TRUE(mcu.MCU_running);

  bus->ClearWrites();
  // Replies are keyed by TP index, so only TP 0's read gets this analog value.
  bus->replies[0] = AnalogReply(2.0F, 0);
  mcu.BusyCycle();  // no configuration pending: a read/write pass
  // Only the thermistor is read. An unchanged relay state is not resent until its twenty passes
  // have run (see the relay test).
  EXPECT_EQ(Written(), (std::vector<tBytes>{{0x03, 0}})) << "the relay waits for its resend";
  EXPECT_EQ(mcu.ReadValue(0), 2.0F);
}

TEST_F(McuPasses, ReadWritePassByType) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct tCase {
    const char* what;
    uint8_t type;
    tBytes reply;
    float value;  // expected afterwards (each TP starts at 7.5)
    bool on;
    int fault;
  };
  // A switch's fault comes from byte 1 and its state from byte 2. For example, 0xFD masked to two
  // bits is fault 1, and 0x01 is on. Switch-type values keep 7.5. Short replies, NaN and infinity
  // leave the value and set TP_Fault_NoReading.
  const tCase cases[] = {
      {"thermistor", CT_Thermistor, AnalogReply(1.25F, 0), 1.25F, false, 0},
      {"current loop with the MCU's fault", CT_CurrLoop, AnalogReply(21.5F, 3), 21.5F, false, 3},
      {"voltage", CT_Voltage, AnalogReply(-0.5F, 0), -0.5F, false, 0},
      {"unknown type reads analog", 12, AnalogReply(3.0F, 0), 3.0F, false, 0},
      {"switch on, fault masked to two bits", CT_Switch, {0xAA, 0xFD, 0x01, 9, 9, 9}, 7.5F, true, 1},
      {"run indicator off", CT_RunInd, {0, 0, 0, 0, 0, 0}, 7.5F, false, 0},
      {"short read", CT_Thermocouple, {0, 0x43, 0x96}, 7.5F, false, TP_Fault_NoReading},
      {"short switch read", CT_Switch, {0, 0}, 7.5F, false, TP_Fault_NoReading},
      {"NaN", CT_Resistive, AnalogReply(nan, 0), 7.5F, false, TP_Fault_NoReading},
      {"infinity", CT_Thermocouple, AnalogReply(-inf, 0), 7.5F, false, TP_Fault_NoReading},
  };
  uint8_t tp = 0;
  for (const tCase& c : cases) {
    // The TP index equals the case's position, 0 to 9, with configuration data 0.
    mcu.ConfigureTP(tp, c.type, 0);
    // Starting every value at 7.5 shows which reads left the value untouched.
    mcu.TP_Data[tp].current_value = 7.5F;
    bus->replies[tp] = c.reply;
    ++tp;
  }
  // There are two short replies, the thermocouple's and the switch's, so the read-failure line is
  // printed twice.
  testing::internal::CaptureStdout();
  mcu.ReadWriteAll();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "N2K:  Failed to read from the i2c bus\nN2K:  Failed to read from the i2c bus\n");
  std::vector<tBytes> expected;
  // One read request {0x03, i} per configured TP, from 0 to 9.
  for (uint8_t i = 0; i < tp; ++i) expected.push_back({0x03, i});
  EXPECT_EQ(Written(), expected) << "one read request per used TP, in order";
  tp = 0;
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(mcu.ReadValue(tp), c.value);
    EXPECT_EQ(mcu.ReadSwitch(tp), c.on);
    EXPECT_EQ(mcu.ReadFault(tp), c.fault);
    ++tp;
  }

  // A request the MCU refused: whatever is read next is not this TP's.
  bus->replies = {{0, AnalogReply(99.0F, 0)}};
  // Refused requests print the write failure first (rfind at 0). TP 0 then keeps its old 1.25 and
  // gets NoReading rather than taking the 99.0 waiting on the bus.
  bus->RefuseWrites(3);
  testing::internal::CaptureStdout();
  mcu.ReadWriteAll();
  EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("N2K:  Failed to write to the i2c bus\n", 0), 0u);
  EXPECT_EQ(mcu.ReadValue(0), 1.25F);
  EXPECT_EQ(mcu.ReadFault(0), TP_Fault_NoReading);
}

TEST_F(McuPasses, RelayChangeGoesAtOnceAndAnUnchangedStateAfterTwentyPasses) {
  mcu.ConfigureTP(2, CT_Relay, 0);
  // Passes 1 to 20 send nothing for an unchanged relay, and passes 21 and 22 each send {0x02, 2,
  // 0, 0}.
  for (int pass = 1; pass <= 20; ++pass) mcu.ReadWriteAll();
  EXPECT_TRUE(Written().empty()) << "an unchanged state is not sent on the first 20 passes";
  mcu.ReadWriteAll();
  mcu.ReadWriteAll();
  EXPECT_EQ(Written(), (std::vector<tBytes>{{0x02, 2, 0, 0}, {0x02, 2, 0, 0}})) << "then on every pass";

  bus->ClearWrites();
  // A changed state is sent on the very next pass with state byte 1, and last_OnOff records what
  // was sent.
  mcu.SetSwitch(2, true);
  mcu.ReadWriteAll();
  EXPECT_EQ(Written(), (std::vector<tBytes>{{0x02, 2, 0, 1}}));
  EXPECT_TRUE(mcu.TP_Data[2].last_OnOff);
}

TEST_F(McuPasses, AnUnidentifiedModelHasNoSlotsAndTheFirstModelsLoad) {
  // A code of 0x13 and a short read both end as bad_hw_model_number. That model has no slots and
  // the first load equivalency.
  for (const int code : {0x13, -1}) {
    SCOPED_TRACE(code < 0 ? "short read" : "code 0x13");
    bus->model = code;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(mcu.Identify());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(mcu.hw_model_number, bad_hw_model_number);
    EXPECT_TRUE(SlotList(mcu.hw_model_number).empty());
    EXPECT_EQ(ModelLoadEquivalency(mcu.hw_model_number), model_LENs[0]);
  }
  EXPECT_EQ(SlotList(6).size(), 1u) << "code 0xFF itself is the one-slot model";
}

TEST_F(McuPasses, BusyTimeOutResetsIdentifiesAndConfiguresAgain) {
  mcu.ConfigureTP(1, CT_Switch, 0x0042);
  testing::internal::CaptureStdout();
  // With a 30 ms busy time-out and no busy edges, the time-out reopens the bus and requests a
  // fresh configuration.
  StartMCUCommunication(mcu, 30ms);
  EXPECT_TRUE(WaitUntil([&] { return bus->Opens() >= 1 && mcu.update_TP_configuration; }, 2s));
  // HandleMCUBusy stands in for the end of the MCU's cycle and lets the pending configuration pass
  // run.
  HandleMCUBusy();  // the MCU is back: its next cycle end
  EXPECT_TRUE(WaitUntil([&] { return CountWrites(0x05) >= 1; }, 2s)) << "configured again after the reset";
  StopMCUCommunication();
  const std::string console = testing::internal::GetCapturedStdout();
  EXPECT_NE(console.find("N2K:  MCU Communication thread started\nN2K:  MCU BUSY timeout\n"
                         "N2K:  MCU Hardware model number = 2 Firmware Version = 120\n"),
            std::string::npos)
      << console;
  const std::vector<tBytes> written = Written();
  ASSERT_GE(written.size(), 4u);
  // After the reset, the model query 0x00 and the firmware query 0x04 come first.
  EXPECT_EQ(written[0], tBytes{0x00});
  EXPECT_EQ(written[1], tBytes{0x04});
  // TP 1's switch configuration is type 5 with data 0x0042.
  EXPECT_TRUE(std::find(written.begin(), written.end(), tBytes{0x01, 1, 5, 0x00, 0x42}) != written.end());
  EXPECT_EQ(gpio.Read("gpio6/value"), "1") << "the reset line is released";
}

TEST_F(McuPasses, BusyTimeOutLeavesAnMcuBeingReprogrammedAlone) {
  // With gpio17 high, the time-out is still printed, but no reset, open or configuration request
  // follows.
  gpio.Write("gpio17/value", "1\n");  // the programmer drives the boot-loader line
  testing::internal::CaptureStdout();
  StartMCUCommunication(mcu, 20ms);
  std::this_thread::sleep_for(150ms);
  StopMCUCommunication();
  const std::string console = testing::internal::GetCapturedStdout();
  EXPECT_NE(console.find("N2K:  MCU BUSY timeout\n"), std::string::npos);
  EXPECT_EQ(bus->Opens(), 0) << "no reset while the boot loader runs";
  EXPECT_FALSE(mcu.update_TP_configuration);
}

TEST_F(McuPasses, TestModeIsSilent) {
  // With MCU_enabled false, neither the configuration request nor HandleMCUBusy leads to a write,
  // a line change or any console line after the start message.
  mcu.MCU_enabled = false;
  mcu.ConfigureTP(0, CT_Thermistor, 0);
  mcu.UpdateConfiguration();
  testing::internal::CaptureStdout();
  StartMCUCommunication(mcu, 20ms);
  std::this_thread::sleep_for(100ms);
  HandleMCUBusy();
  std::this_thread::sleep_for(20ms);
  StopMCUCommunication();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "N2K:  MCU Communication thread started\n");
  EXPECT_TRUE(bus->Writes().empty());
  EXPECT_EQ(gpio.Read("gpio22/value"), "0") << "no line moves either";
}
