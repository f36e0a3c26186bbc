// Commands from the bus and the command port reaching configured slots: a
// relay switched by 127501, a windlass rode cleared by 128777 or WINDLASS,
// its file written at once.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "hw/device_commands.h"
#include "hw/gf_handlers.h"
#include "hw/windlass_device.h"
#include "platform/paths.h"
#include "tests/hw/slot_fixture.h"
#include "tests/support/fake_group_node.h"

namespace {

class SlotCommands : public tSlotFixture {
 protected:
  // The acknowledgement of one command to the handler.
  tGroupAcknowledge Command(tN2kGroupFunctionHandler& handler, uint32_t pgn, uint8_t pairs,
                            const std::vector<uint8_t>& bytes) {
    // The output is captured around one Handle call. Exactly one message must be sent, and it is
    // decoded as an acknowledgement before the sent list is cleared for the next command.
    testing::internal::CaptureStdout();
    handler.Handle(GroupCommand(pgn, pairs, bytes), N2kgfc_Command, pgn, 0);
    console += testing::internal::GetCapturedStdout();
    EXPECT_EQ(node.sent.size(), 1u);
    // If nothing was sent, the value is nullopt, EXPECT_TRUE fails, and a default acknowledgement
    // is returned.
    const auto ack = node.sent.empty() ? std::nullopt : DecodeGroupAcknowledge(node.sent.back());
    node.sent.clear();
    EXPECT_TRUE(ack);
    return ack.value_or(tGroupAcknowledge{});
  }

  tFakeGroupFunctionNode node;
};

std::string RodeFile() {
  std::ifstream file(HomeFile("rodeCount_1.txt"));
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST_F(SlotCommands, RelaySwitchedFromTheBusOnlyByStateOffOrOn) {
  UseSlots({"cinstance=0 cposition=3"});
  AddSlot(1, ft_relay);
  tZEL_N2kGroupFunctionHandlerForPGN127501 handler(&node, Handle_Relay_Setting);
  // With the second pair set to field 4 and value 1, TP 0 turns on. Value 3, or field 5, gives
  // ErrorInParameterPairs and leaves TP 0 on.
  EXPECT_EQ(Command(handler, 127501, 2, {1, 0, 4, 1}).pgn_error, N2kgfPGNec_Acknowledge);
  EXPECT_TRUE(MCU.TP_Data[0].OnOff);
  EXPECT_EQ(Command(handler, 127501, 2, {1, 0, 4, 3}).pgn_error, N2kgfPGNec_ErrorInParameterPairs);
  EXPECT_TRUE(MCU.TP_Data[0].OnOff);
  EXPECT_EQ(Command(handler, 127501, 2, {1, 0, 5, 0}).pgn_error, N2kgfPGNec_ErrorInParameterPairs);
  EXPECT_TRUE(MCU.TP_Data[0].OnOff);
}

TEST_F(SlotCommands, WindlassRodeClearedFromTheBusAndTheCommandPort) {
  // A saved rode of 0.3 with rodePerRev 0.1 loads as a counter of 3.
  std::ofstream(HomeFile("rodeCount_1.txt")) << "0.3";
  UseSlots({"rodePerRev=0.1 instance=1", "direction=1 instance=1", "direction=0 instance=1"});
  AddSlot(2, ft_windlassDirection);
  AddSlot(3, ft_windlassDirection);
  auto* counter = AddSlot<tWindlassCounter_Device>(1, ft_windlassCounter);
  ASSERT_NE(counter, nullptr);
  ASSERT_EQ(counter->ui32_counter, 3u);

  tZEL_N2kGroupFunctionHandlerForPGN128777 handler(&node);
  // A parameter of 5 in field 6, or instance 2, is refused, and neither the counter nor the file
  // changes. {2, 1, 6, 0, 0} clears both to 0 at once.
  EXPECT_EQ(Command(handler, 128777, 2, {2, 1, 6, 5, 0}).pgn_error, N2kgfPGNec_ErrorInParameterPairs);
  EXPECT_EQ(Command(handler, 128777, 2, {2, 2, 6, 0, 0}).pgn_error, N2kgfPGNec_ErrorInParameterPairs);
  EXPECT_EQ(counter->ui32_counter, 3u);
  EXPECT_EQ(RodeFile(), "0.3");
  EXPECT_EQ(Command(handler, 128777, 2, {2, 1, 6, 0, 0}).pgn_error, N2kgfPGNec_Acknowledge);
  EXPECT_EQ(counter->ui32_counter, 0u);
  EXPECT_EQ(RodeFile(), "0");

  counter->ui32_counter = 7;
  tReply reply;
  testing::internal::CaptureStdout();
  // slot99 does not exist and slot2 is a direction input, so only slot1 resets the counter from 7
  // to 0.
  EXPECT_FALSE(Command_WINDLASS("slot99\n", reply));
  EXPECT_FALSE(Command_WINDLASS("slot2", reply));  // a direction input, no counter
  EXPECT_EQ(counter->ui32_counter, 7u);
  EXPECT_TRUE(Command_WINDLASS("slot1\n", reply));
  EXPECT_NE(testing::internal::GetCapturedStdout().find("N2K:  RESET windlass command received slot1\n"),
            std::string::npos);
  EXPECT_EQ(counter->ui32_counter, 0u);
}

}  // namespace
