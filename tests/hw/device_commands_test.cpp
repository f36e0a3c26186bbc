// The command-port commands on the gateway's own devices, and the system
// time they report.
#include "hw/device_commands.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "hw/clock_responder.h"
#include "hw/device_manager.h"
#include "n2k/pgn_system.h"

namespace {

// A device with a fixed reading, value and status. GetReading stores the status in last_status,
// and GetValue reads first, so either call sets the status a report shows.
class tFakeDevice : public tDevice {
 public:
  tFakeDevice(double reading, double value, uint8_t status) : reading_(reading), value_(value), status_(status) {}
  double GetReading() override {
    last_status = status_;
    return reading_;
  }
  double GetValue() override {
    GetReading();
    return value_;
  }
  // Takes 0 and 1, as a relay does.
  bool Set(int newvalue) override {
    if (newvalue != 0 && newvalue != 1) return false;
    set_to = newvalue;
    return true;
  }

  // Stays -1 until Set accepts a value, so an untouched device proves no command reached it.
  int set_to = -1;

 private:
  double reading_;
  double value_;
  uint8_t status_;
};

struct DeviceCommands : testing::Test {
  void TearDown() override { DeviceManager.Clear(); }

  // Adds a device in the given slot with TP slot-1. The reference is taken before the unique_ptr
  // is moved into DeviceManager; TearDown clears the manager after each test.
  tFakeDevice& Add(uint8_t slot, double reading = 0, double value = 0, uint8_t status = 0) {
    auto device = std::make_unique<tFakeDevice>(reading, value, status);
    tFakeDevice& kept = *device;
    DeviceManager.AddDeviceFunction({"slot", slot, static_cast<uint8_t>(slot - 1)}, ft_TEST, std::move(device),
                                    nullptr);
    return kept;
  }

  tReply reply;
};

TEST_F(DeviceCommands, SetValueSetsTheNumberedDeviceOrAnswersF) {
  // A device without a slot (a fuel meter's engine) joins before the slots and is not numbered.
  auto device = std::make_unique<tFakeDevice>(0, 0, 0);
  const tFakeDevice& unslotted = *device;
  DeviceManager.AddDeviceFunction(tslotmap_entry{}, ft_DFM_flow, std::move(device), nullptr);
  // The slot-1 device answers to 01 and the slot-4 device to 02. Numbers follow the order slotted
  // devices were added, not the slot number, and the unslotted device gets none.
  tFakeDevice& first = Add(1);
  tFakeDevice& second = Add(4);
  EXPECT_TRUE(Command_SETVALUE("02,1", reply));
  EXPECT_EQ(second.set_to, 1);
  EXPECT_TRUE(Command_SETVALUE("01 0\n", reply));
  EXPECT_EQ(first.set_to, 0);
  // Refused inputs are: a missing number or value, 03 beyond the two devices, 00, non-digits, a
  // one-digit number, a non-integer value, and 3, which Set rejects.
  for (const char* refused : {"", "0", "02", "02,", "03,1", "00,1", "xx,1", "02,on", "02,1.5", "2,1", "02,3"}) {
    EXPECT_FALSE(Command_SETVALUE(refused, reply)) << refused;
  }
  // No refused command changed any device.
  EXPECT_EQ(first.set_to, 0);
  EXPECT_EQ(second.set_to, 1);
  EXPECT_EQ(unslotted.set_to, -1);
}

TEST_F(DeviceCommands, SlotsReportsReadingValueAndStatusBySlot) {
  EXPECT_TRUE(Command_SLOTS("", reply));
  // With no devices the reply is the prefix followed by an empty JSON object.
  EXPECT_EQ(reply.Bytes(), "!!!!!J{}\n");
  Add(3, 1.5, 2.25, 4);
  // Keys are strings sorted as text, so "12" comes before "3". The value N2kDoubleNA prints as
  // -1000000000.000000, and the status prints in decimal.
  Add(12, -0.5, N2kDoubleNA, 0xFD);
  reply.Clear();
  EXPECT_TRUE(Command_SLOTS("", reply));
  EXPECT_EQ(reply.Bytes(),
            "!!!!!J{\"12\":{\"reading\":\"-0.500000\",\"status\":\"253\",\"value\":\"-1000000000.000000\"},"
            "\"3\":{\"reading\":\"1.500000\",\"status\":\"4\",\"value\":\"2.250000\"}}\n");
}

// Resets the shared Clock_Responder, so each test starts and ends with no date or time heard.
void ForgetTheTime() {
  Clock_Responder.date = tClock_Responder_126992::Unknown_Date;
  Clock_Responder.time = N2kDoubleNA;
}

TEST(ClockResponder, DateTimeOnceADateAndTimeWereHeard) {
  ForgetTheTime();
  tReply reply;
  EXPECT_FALSE(Command_DATETIME("", reply));

  tN2kMsg msg;
  // A date whose time is unknown is not enough for DATETIME to answer.
  SetN2kPGN126992(msg, 1, 19000, N2kDoubleNA);  // 8 January 2022, time unknown
  Clock_Responder.Handle_incoming_N2kMsg(msg);
  EXPECT_FALSE(Command_DATETIME("", reply));

  SetN2kPGN126992(msg, 2, 19000, 45296.5, N2ktimes_LocalCrystalClock);
  testing::internal::CaptureStdout();
  // Delivered through RespondAll with the responder registered, with stdout captured to drop its
  // log; the manager is cleared before the checks.
  DeviceManager.AddResponder(&Clock_Responder);
  DeviceManager.RespondAll(msg);
  testing::internal::GetCapturedStdout();
  DeviceManager.Clear();
  EXPECT_EQ(Clock_Responder.source, N2ktimes_LocalCrystalClock);
  EXPECT_TRUE(Command_DATETIME("", reply));
  EXPECT_EQ(reply.Bytes(), "!!!!!1080122!!!!!245296.50");
  ForgetTheTime();
}

}  // namespace
