// STATUS of a node: a new own address is reported once, and the streams
// recorded under the old one are forgotten with it.
#include <gtest/gtest.h>

#include "command/commands.h"
#include "core/clock.h"
#include "core/process_state.h"
#include "engines/dfm.h"
#include "n0183/n0183_tracker.h"
#include "tests/n2k/node_fake_bus.h"

namespace {

// Only the source differs, so tests can save streams from several senders.
tN2kMsg Heading(uint8_t source) {
  tN2kMsg msg = node_test::Message(127250, 8);
  msg.Source = source;
  return msg;
}

// The unstarted node's address counts as new at the first report, which drops the saved streams; a
// second report with no change must leave a fresh stream alone.
TEST(NodeStatus, ReportedAddressChangeClearsTheStreams) {
  SERVICE_LOOP_RUNNING = true;
  node_test::tTestNode side(20);  // not started: its address counts as changed
  side.node.PGNs.SavePGN(Heading(30), NO_OSOURCE);
  side.node.PGNs.SavePGN(Heading(31), NO_OSOURCE);

  tReply reply;
  ReportNodeStatus(side.node, reply);
  // The source pair carries 20, the address the node was built with.
  EXPECT_NE(reply.Bytes().find("!!!!!1source!!!!!220"), std::string::npos) << reply.Bytes();
  EXPECT_EQ(side.node.PGNs.PGNCount(), 0);

  // Without a change the streams stay.
  side.node.PGNs.SavePGN(Heading(30), NO_OSOURCE);
  reply.Clear();
  ReportNodeStatus(side.node, reply);
  EXPECT_EQ(reply.Bytes().find("source"), std::string::npos) << reply.Bytes();
  // Instead the error and transfer counters come, in this order, each at zero.
  EXPECT_NE(reply.Bytes().find("!!!!!1werrcount!!!!!20!!!!!1slotshigh!!!!!20!!!!!1xferdropped!!!!!20"),
            std::string::npos)
      << reply.Bytes();
  EXPECT_EQ(side.node.PGNs.PGNCount(), 1);
  ResetProcessState();
}

TEST(NodeStatus, DFMTripResetIsReportedOnce) {
  SERVICE_LOOP_RUNNING = true;
  node_test::tTestNode side(20);
  // Stdout stays captured for the whole test so the reset line can be checked at the end; stderr
  // is captured only while the list is made.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();  // no configuration file: no engines
  DFMList = std::make_unique<tDFMList>();
  testing::internal::GetCapturedStderr();
  DFMList->trip_reset = true;
  tReply reply;
  ReportNodeStatus(side.node, reply);
  // The first report consumes the flag, so the second must add nothing about it.
  ReportNodeStatus(side.node, reply);
  const std::string console = testing::internal::GetCapturedStdout();
  EXPECT_NE(reply.Bytes().find("!!!!!1tripreset!!!!!2value!!!!!1werrcount"), std::string::npos) << reply.Bytes();
  EXPECT_EQ(reply.Bytes().find("tripreset"), reply.Bytes().rfind("tripreset")) << "once";
  EXPECT_NE(console.find("N2K:  Reset DFM trip volume\n"), std::string::npos);
  DFMList.reset();
  ResetProcessState();
}

// N0183: the input tracker's sentence types as JSON, cleared on request.
TEST(NodeStatus, N0183SentenceReportAndClear) {
  // The manual clock makes the gaps between sentences exactly one second, as the reported interval
  // shows.
  zel::tScopedManualClock clock;
  for (const char* line :
       {"$GPHDT,123.4,T*31\r\n", "$GPHDT,123.4,T*31\r\n", "$GPHDT,123.4,T*31\r\n", "$GPHDT,123.4,T*31\r\n"}) {
    tZEL_N0183msg msg;
    ASSERT_TRUE(msg.Set_Message(line));
    testing::internal::CaptureStdout();
    N0183in_Tracker.Save(msg, true);
    testing::internal::GetCapturedStdout();
    clock.Advance(std::chrono::seconds(1));
  }
  tReply reply;
  EXPECT_TRUE(Command_N0183("IS", reply));
  // Four arrivals one second apart give a single HDT entry, and the talker is left out of the
  // sentence name.
  EXPECT_EQ(reply.Bytes(), "!!!!!J[{\"handled\":\"T\",\"interval\":\"  1.00\",\"sentence\":\"$HDT \"}]\n");
  reply.Clear();
  EXPECT_TRUE(Command_N0183("OS", reply));
  EXPECT_EQ(reply.Bytes(), "!!!!!J[]\n");
  // A lone direction, an unknown letter and an empty argument are all refused.
  for (const char* refused : {"I", "X", "IX", ""}) EXPECT_FALSE(Command_N0183(refused, reply)) << refused;
  EXPECT_TRUE(Command_N0183("IC", reply));
  EXPECT_TRUE(N0183in_Tracker.SentenceList().empty());
}

}  // namespace
