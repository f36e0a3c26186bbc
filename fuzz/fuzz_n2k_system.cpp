// Arbitrary network-management messages into a node with two devices: ISO
// requests, address claims, commanded addresses, group functions, PGN lists,
// heartbeats, product and configuration information, with any length,
// source and destination. The input is a list of records: selector (low 3
// bits pick the PGN, bit 7 sends a short one as a CAN frame instead of
// handing it over assembled), source, destination, length, that many payload
// bytes, and a byte of milliseconds to advance the clock. Besides not
// crashing, the identity must stay within its buffers and addresses.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>

#include "core/clock.h"
#include "n2k/can_id.h"
#include "bridge/side/gateway_node.h"
#include "tests/support/fake_can_port.h"

namespace {

constexpr uint8_t own = 0x22;
constexpr uint32_t pgns[] = {59904, 60928, 65240, 126208, 126464, 126993, 126996, 126998};

void CheckIdentity(const tGateway_NMEA2000& node) {
  for (const char* text : {node.GetInstallationDescription1(), node.GetInstallationDescription2(),
                           node.GetManufacturerInformation()}) {
    if (std::strlen(text) > Max_N2kConfigurationInfoFieldLen) std::abort();
  }
  for (int i = 0; i < node.GetDeviceCount(); ++i) {
    const tProductInformation& p = node.GetProductInformation(i);
    if (std::strlen(p.N2kModelID) > Max_N2kProductInfoStrLen) std::abort();
    if (node.GetHeartbeatInterval(i) > Max_Heartbeat_Interval) std::abort();
  }
}

zel::tManualClock& Clock() {
  static zel::tScopedManualClock clock;
  // The console lines would cost more than the handling itself.
  static const bool quiet = (std::cout.setstate(std::ios::badbit), true);
  (void)quiet;
  return clock;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zel::tManualClock& clock = Clock();
  tGateway_NMEA2000 node;
  auto owned = std::make_unique<tFakeCANPort>(tFakeCANPort::tOptions{.record_sent = false});
  tFakeCANPort& port = *owned;
  node.SocketCAN.SetPort(std::move(owned));
  node.SetDeviceCount(2);
  node.SetMode(N2km_ListenAndNode, own);
  node.SetN2kCANSendFrameBufSize(CANFRAMEBUFSIZE);
  node.SetConfigurationInformation("maker", "one", nullptr);
  if (!node.Open()) std::abort();
  clock.Advance(std::chrono::milliseconds(N2kOpenClaimDelay));
  node.ParseMessages();

  size_t at = 0;
  while (at + 4 <= size) {
    const uint8_t selector = data[at];
    const uint8_t source = data[at + 1];
    const uint8_t destination = data[at + 2];
    const int len = data[at + 3] % (tN2kMsg::MaxDataLen + 1);
    at += 4;
    tN2kMsg msg;
    msg.Init(6, pgns[selector & 7], source, destination);
    for (int i = 0; i < len && at < size; ++i) msg.AddByte(data[at++]);
    const bool as_frame = (selector & 0x80) != 0 && msg.DataLen <= 8;
    const uint32_t id = n2k::EncodeCANId(msg.Priority, msg.PGN, source, destination);
    if (as_frame && id != 0) {
      tFakeFrame f{id, static_cast<uint8_t>(msg.DataLen), {}};
      std::memcpy(f.data.data(), msg.Data, msg.DataLen);
      port.Queue(f);
      node.ParseMessages();
    } else {
      node.ZEL_HandleParsedMessage(msg);
    }
    CheckIdentity(node);
    if (at < size) clock.Advance(std::chrono::milliseconds(data[at++]));
  }
  return 0;
}
