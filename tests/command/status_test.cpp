// STATUS of a node: a new own address is reported once, and the streams
// recorded under the old one are forgotten with it.
#include <gtest/gtest.h>

#include "command/commands.h"
#include "core/process_state.h"
#include "tests/n2k/node_fake_bus.h"

namespace {

tN2kMsg Heading(uint8_t source) {
  tN2kMsg msg = node_test::Message(127250, 8);
  msg.Source = source;
  return msg;
}

TEST(NodeStatus, ReportedAddressChangeClearsTheStreams) {
  SERVICE_LOOP_RUNNING = true;
  node_test::tTestNode side(20);  // not started: its address counts as changed
  side.node.PGNs.SavePGN(Heading(30), NO_OSOURCE);
  side.node.PGNs.SavePGN(Heading(31), NO_OSOURCE);

  tReply reply;
  ReportNodeStatus(side.node, reply);
  EXPECT_NE(reply.Bytes().find("!!!!!1source!!!!!220"), std::string::npos) << reply.Bytes();
  EXPECT_EQ(side.node.PGNs.PGNCount(), 0);

  // Without a change the streams stay.
  side.node.PGNs.SavePGN(Heading(30), NO_OSOURCE);
  reply.Clear();
  ReportNodeStatus(side.node, reply);
  EXPECT_EQ(reply.Bytes().find("source"), std::string::npos) << reply.Bytes();
  EXPECT_NE(reply.Bytes().find("!!!!!1werrcount!!!!!20!!!!!1slotshigh!!!!!20!!!!!1xferdropped!!!!!20"),
            std::string::npos)
      << reply.Bytes();
  EXPECT_EQ(side.node.PGNs.PGNCount(), 1);
  ResetProcessState();
}

}  // namespace
