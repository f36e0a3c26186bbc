// The responders as start-up adds them to the primary node, before the node
// opens: the node's defaults go in ahead of them at Open, and they answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "hw/clock_responder.h"
#include "hw/device_manager.h"
#include "hw/gf_handlers.h"
#include "tests/n2k/node_network_fixture.h"
#include "tests/support/fake_group_node.h"

namespace {

using namespace node_test;

struct RespondersOnTheNode : tNetworkFixture {
  void TearDown() override { DeviceManager.Clear(); }

  // The one message the node sent in answer.
  tN2kMsg Answer(const tN2kMsg& request) {
    tN2kMsg to_us = request;
    to_us.Source = peer;
    to_us.Destination = own;
    Deliver(to_us);
    const std::vector<tN2kMsg> sent = Heard();
    EXPECT_EQ(sent.size(), 1u);
    return sent.empty() ? tN2kMsg() : sent[0];
  }
};

TEST_F(RespondersOnTheNode, AddedBeforeOpenTheyAnswerAfterItUntilCleared) {
  testing::internal::CaptureStdout();
  AddResponders(dut.node);
  Start();
  EXPECT_EQ(std::ranges::count(DeviceManager.responder_list, &Clock_Responder), 1);

  const tN2kMsg label_request = GroupRequest(130060, N2kgf_IntervalNoChange, 1, {252, 0xFF});
  EXPECT_EQ(Answer(label_request).PGN, 130060u);
  // The defaults still come first: a product information request is theirs.
  EXPECT_EQ(Answer(GroupRequest(126996, N2kgf_IntervalNoChange, 0, {})).PGN, 126996u);
  // No windlass 9 on this gateway.
  auto ack = DecodeGroupAcknowledge(Answer(GroupCommand(128777, 2, {2, 9, 6, 0, 0})));
  ASSERT_TRUE(ack);
  EXPECT_EQ(ack->codes, (std::vector<uint8_t>{N2kgfpec_RequestOrCommandParameterOutOfRange, N2kgfpec_Acknowledge}));
  // Without a relay slot there is no 127501 handler: the node refuses the PGN.
  ack = DecodeGroupAcknowledge(Answer(GroupCommand(127501, 2, {1, 0, 4, 1})));
  ASSERT_TRUE(ack);
  EXPECT_EQ(ack->pgn_error, N2kgfPGNec_PGNNotSupported);

  DeviceManager.Clear();
  ack = DecodeGroupAcknowledge(Answer(label_request));
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(ack);
  EXPECT_EQ(ack->pgn_error, N2kgfPGNec_PGNNotSupported);
}

}  // namespace
