/*
 * Checks tRelay_Device in a slot fixture. Two relays share bank 3: slot 1 is position 5 on TP 0,
 * and slot 2 is position 2 on TP 1 with an initial On. Receive127502 builds a PGN 127502 bank in
 * which only one position has a value and passes it to every responder through
 * DeviceManager.RespondAll. The tests check the initial states and responder registration,
 * Handle_Relay_Setting by instance and position, and switch-bank control.
 */
#include "hw/relay_device.h"

#include <gtest/gtest.h>

#include "n2k/pgn_switch.h"
#include "tests/hw/slot_fixture.h"

namespace {

// Bank 3, switch 2, on TP 1 (slot 2); slot 1 is a second relay on the same bank.
class Relay : public tSlotFixture {
 protected:
  void SetUp() override {
    tSlotFixture::SetUp();
    UseSlots({"cinstance=3 cposition=5", "cinstance=3 cposition=2 initial=On"});
    other = AddSlot<tRelay_Device>(1, ft_relay);
    relay = AddSlot<tRelay_Device>(2, ft_relay);
    ASSERT_NE(relay, nullptr);
  }
  static void Receive127502(uint8_t instance, uint8_t position, tN2kOnOff field) {
    tN2kBinaryStatus bank = N2kBinaryStatusAllUnavailable;
    // Every other position stays unavailable, so only the addressed switch can change.
    N2kSetStatusBinaryOnStatus(bank, field, position);
    tN2kMsg msg;
    ZEL_SetN2kPGN127502(msg, instance, bank);
    DeviceManager.RespondAll(msg);
  }
  tRelay_Device* relay = nullptr;
  tRelay_Device* other = nullptr;
};

TEST_F(Relay, InitialStateAndResponderFromSettings) {
  EXPECT_TRUE(MCU.TP_Data[1].OnOff);
  EXPECT_FALSE(MCU.TP_Data[0].OnOff);
  EXPECT_EQ(relay->GetValue(), 1);
  EXPECT_TRUE(DeviceManager.active_relays);
  ASSERT_EQ(DeviceManager.responder_list.size(), 2u);
  EXPECT_EQ(DeviceManager.ExtendRXMessages[0], 127502u);
  // A relay that goes takes its responder with it.
  SetConfigBase("ZEL/slots/slot2/settings");
  testing::internal::CaptureStdout();
  // Creating a third relay adds a responder, and destroying it removes that responder again.
  auto extra = CreateDevice(ft_relay);
  EXPECT_EQ(DeviceManager.responder_list.size(), 3u);
  extra.reset();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(DeviceManager.responder_list.size(), 2u);
}

// Only 0 and 1 switch, only the addressed relay; anything else reports false and changes nothing.
TEST_F(Relay, SettingByInstanceAndPosition) {
  const struct {
    // Statuses 2 and 3 are refused and leave the state as it was. Instance 259 and position 258
    // are 3 and 2 plus 256, and they are refused rather than reaching this relay.
    int instance, position, status;
    bool result, on_after;
  } cases[] = {
      {3, 2, 0, true, false},  {3, 2, 1, true, true},     {3, 2, 3, false, true},
      {3, 2, 0, true, false},  {3, 2, 2, false, false},   {3, 3, 1, false, false},
      {4, 2, 1, false, false}, {259, 2, 1, false, false}, {3, 258, 1, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.instance << "-" << c.position << " to " << c.status);
    testing::internal::CaptureStdout();
    EXPECT_EQ(Handle_Relay_Setting(c.instance, c.position, c.status), c.result);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(MCU.TP_Data[1].OnOff, c.on_after);
    EXPECT_EQ(relay->current_setting, c.on_after);
    EXPECT_FALSE(MCU.TP_Data[0].OnOff);
  }
  ASSERT_TRUE(relay->Set(1));
  EXPECT_FALSE(relay->Set(3));
  EXPECT_TRUE(MCU.TP_Data[1].OnOff);
}

TEST_F(Relay, SwitchBankControl) {
  Receive127502(3, 2, N2kOnOff_Off);
  EXPECT_FALSE(MCU.TP_Data[1].OnOff);
  Receive127502(3, 2, N2kOnOff_On);
  EXPECT_TRUE(MCU.TP_Data[1].OnOff);
  EXPECT_EQ(relay->GetValue(), 1);
  // Error and Unavailable both leave the relay on.
  for (const tN2kOnOff keep : {N2kOnOff_Error, N2kOnOff_Unavailable}) {
    Receive127502(3, 2, keep);
    EXPECT_TRUE(MCU.TP_Data[1].OnOff);
  }
  Receive127502(4, 2, N2kOnOff_Off);  // another bank
  EXPECT_TRUE(MCU.TP_Data[1].OnOff);
  // Position 5 is slot 1's relay, so only TP 0 turns on.
  Receive127502(3, 5, N2kOnOff_On);  // the other switch of the bank
  EXPECT_TRUE(MCU.TP_Data[0].OnOff);
  EXPECT_TRUE(MCU.TP_Data[1].OnOff);
}

}  // namespace
