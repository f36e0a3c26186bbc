// The side handlers on the gateway's own nodes: what reaches the NMEA 0183
// output and the message clients when nothing may be bridged.
#include "bridge/dispatch.h"

#include <gtest/gtest.h>

#include <vector>

#include "bridge/bridge_hub.h"
#include "bridge/side/nodes.h"
#include "bridge/smartfilter.h"
#include "core/process_state.h"
#include "n0183/n2k_to_n0183.h"
#include "n2k/device_list.h"
#include "n2k/pgn_network.h"

namespace {

tN2kMsg Heading(uint8_t source) {
  tN2kMsg msg;
  msg.Init(2, 127250, source, 255);
  for (int i = 0; i < 8; ++i) msg.AddByte(static_cast<uint8_t>(i));
  return msg;
}

// Everything the message-log client received, as text.
std::string Drain(tServe_N2kStream* log) {
  std::string text;
  char out[512];
  for (size_t n; (n = log->PopForSend(reinterpret_cast<uint8_t*>(out), sizeof out)) > 0;) text.append(out, n);
  return text;
}

}  // namespace

// An identified sender whose traffic may cross: its broadcasts are bridged,
// what it addresses to one device on its own bus never is.
TEST(Dispatch, OnlyBroadcastsCrossTheBridge) {
  SERVICE_LOOP_RUNNING = true;
  ResetFilterSettings();  // everything from identified senders may cross
  NMEA2000_CAN->pN2kDeviceList = std::make_unique<tN2kDeviceList>(nullptr);
  tServe_N2kStream* log = Bridge_Hub.AddStreamHandler(msglog_stream, nullptr);
  ASSERT_NE(log, nullptr);

  tN2kMsg claim;
  SetN2kPGN60928(claim, 0xFF, 0x00A0000000123456ULL);
  claim.Source = 0x24;
  Handle_CAN_NMEA2000Msg(claim);
  tN2kMsg command = Heading(0x24);
  command.PGN = 126208;
  command.Destination = 0x40;
  Handle_CAN_NMEA2000Msg(command);
  Handle_CAN_NMEA2000Msg(Heading(0x24));

  const std::string bridged = Drain(log);
  EXPECT_NE(bridged.find(" 127250 "), std::string::npos) << bridged;
  EXPECT_EQ(bridged.find(" 126208 "), std::string::npos) << bridged;

  Bridge_Hub.RemoveStreamHandler(log);
  NMEA2000_CAN->PGNs.Clear_PGNList();
  NMEA2000_CAN->pN2kDeviceList.reset();
  ResetProcessState();
}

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

// A message the gateway publishes itself (client input, converted sentences)
// runs the secondary handlers and goes to the clients: it reaches the NMEA 0183
// output once, not once from each.
TEST(Dispatch, PublishedMessageReachesNmea0183OutputOnce) {
  SERVICE_LOOP_RUNNING = true;
  int seen = 0;
  N0183_Output_Tap = [&](const tN2kMsg& m) { seen += m.PGN == 127250; };
  NMEA2000_BR->SetMsgHandler(Handle_BR_NMEA2000Msg);  // as the running gateway has it
  Bridge_Hub.InjectMessage(Heading(36), No_Message_Source);
  EXPECT_EQ(seen, 1);
  NMEA2000_BR->SetMsgHandler(nullptr);
  N0183_Output_Tap = nullptr;
  ResetProcessState();
}
