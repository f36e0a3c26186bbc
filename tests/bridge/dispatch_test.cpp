// The side handlers on the gateway's own nodes: what reaches the NMEA 0183
// output and the message clients when nothing may be bridged.
#include "bridge/dispatch.h"

#include <gtest/gtest.h>

#include <vector>

#include "bridge/bridge_hub.h"
#include "bridge/n0183_seam.h"
#include "core/process_state.h"

namespace {

tN2kMsg Heading(uint8_t source) {
  tN2kMsg msg;
  msg.Init(2, 127250, source, 255);
  for (int i = 0; i < 8; ++i) msg.AddByte(static_cast<uint8_t>(i));
  return msg;
}

}  // namespace

TEST(Dispatch, SecondaryMessagesFeedNmea0183OutputEvenWhenNotBridged) {
  SERVICE_LOOP_RUNNING = true;
  std::vector<uint8_t> seen;
  N0183_Output_Tap = [&](const tN2kMsg& m) { seen.push_back(m.Source); };
  tServe_N2kStream* log = Bridge_Hub.AddStreamHandler(msglog_stream, nullptr);
  ASSERT_NE(log, nullptr);

  // Senders nobody has identified yet are never bridged.
  Handle_BR_NMEA2000Msg(Heading(36));
  Handle_CAN_NMEA2000Msg(Heading(35));
  Handle_BR_NMEA2000Msg(Heading(37));

  EXPECT_EQ(seen, (std::vector<uint8_t>{36, 37}));
  uint8_t out[64];
  EXPECT_EQ(log->PopForSend(out, sizeof out), 0u);

  // Nothing at all before the loop runs.
  SERVICE_LOOP_RUNNING = false;
  Handle_BR_NMEA2000Msg(Heading(38));
  EXPECT_EQ(seen.size(), 2u);

  Bridge_Hub.RemoveStreamHandler(log);
  N0183_Output_Tap = nullptr;
  ResetProcessState();
}
