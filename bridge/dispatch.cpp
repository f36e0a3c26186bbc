#include "bridge/dispatch.h"

#include <algorithm>
#include <array>

#include "bridge/bridge_hub.h"
#include "bridge/side/nodes.h"
#include "bridge/tunnels.h"
#include "core/process_state.h"
#include "n0183/n2k_to_n0183.h"
#include "n2k/device_list.h"

namespace {

constexpr auto unbridged_PGN_list = [] {
  std::array<uint32_t, 28> list = {59904, 60928, 126464, 126993, 126996, 126998, 61443, 61444, 61445, 65214,
                                   65242, 65253, 65260,  65262,  65263,  65266,  65270, 65271, 65272, 65226,
                                   65028, 65132, 65248,  65257,  65265,  65267,  65269, 65276};
  std::sort(list.begin(), list.end());
  return list;
}();

// Single-threaded re-entry guards: bridging a message runs the other side's
// handlers, which must not bridge it back.
bool processing_local_can_message = false;
bool processing_bridge_message = false;
bool publishing_own_message = false;
void (*local_responder)(const tN2kMsg&) = nullptr;

void HandleDeviceUpdate(tGateway_NMEA2000& node, const tN2kMsg& msg) {
  if (!node.pN2kDeviceList) return;
  node.pN2kDeviceList->HandleMsg(msg);
  if (!node.pN2kDeviceList->ReadResetListUpdated()) return;
  // Main thread, the list's only writer: the entry holds still until we return.
  const tN2kDevice* device = node.pN2kDeviceList->LocalFindDeviceBySource(msg.Source);
  if (device == nullptr) return;
  node.BusLog.LogDevice(*device);
  node.CloudLog.LogDevice(*device);
  CheckTunnel(*device, node.Bus_side);
}

// An addressed message means one device on this bus: on the other bus its
// destination belongs to someone else, so only a tunnel may translate it.
bool Bridgeable(const tN2kMsg& msg) { return msg.Destination == 0xFF && !Check_unbridged_PGN_List(msg.PGN); }

// Sends msg on `to` as that node's own device 0, recorded on its tracker with
// the source it had on the other bus.
template <typename Send>
void Bridge(tN2kMsg& msg, tGateway_NMEA2000& to, Send&& send) {
  const uint8_t original_source = msg.Source;
  msg.Source = to.GetN2kSource(0);
  to.PGNs.SavePGN(msg, original_source);
  to.RunMsgHandlers(msg);
  send(msg);
  msg.Source = original_source;
}

}  // namespace

bool Check_unbridged_PGN_List(uint32_t pgn) {
  return std::binary_search(unbridged_PGN_list.begin(), unbridged_PGN_list.end(), pgn);
}

void Handle_CAN_NMEA2000Msg(const tN2kMsg& msg) {
  if (!SERVICE_LOOP_RUNNING || processing_local_can_message) return;
  processing_local_can_message = true;
  // The PGN responders see every local message here, bridged-in ones too.
  if (local_responder != nullptr) local_responder(msg);
  if (!processing_bridge_message) {
    const int record = NMEA2000_CAN->PGNs.SavePGN(msg, NO_OSOURCE);
    HandleDeviceUpdate(*NMEA2000_CAN, msg);
    if (!Match_Tunnel(local_side, msg) && Bridgeable(msg) &&
        NMEA2000_CAN->PGNs.GetBridging(msg, record) == allow_filter) {
      tN2kMsg bridged = msg;
      Bridge(bridged, *NMEA2000_BR, [](const tN2kMsg& m) { Bridge_Hub.DistributeMessage(m); });
    }
  }
  processing_local_can_message = false;
}

void Handle_BR_NMEA2000Msg(const tN2kMsg& msg) {
  if (!SERVICE_LOOP_RUNNING || processing_bridge_message) return;
  processing_bridge_message = true;
  if (!processing_local_can_message) {
    const int record = NMEA2000_BR->PGNs.SavePGN(msg, NO_OSOURCE);
    HandleDeviceUpdate(*NMEA2000_BR, msg);
    // The NMEA 0183 output sees every secondary message, before tunnels and filtering.
    if (!publishing_own_message) Handle_PGN_for_NMEA0183_Gateway(msg);
    if (!Match_Tunnel(bridge_side, msg) && Bridgeable(msg) &&
        NMEA2000_BR->PGNs.GetBridging(msg, record) == allow_filter) {
      tN2kMsg bridged = msg;
      Bridge(bridged, *NMEA2000_CAN, [](const tN2kMsg& m) { NMEA2000_CAN->SendMsg(m, 0); });
    }
  }
  processing_bridge_message = false;
}

std::function<void(const tN2kMsg&)> ProcessN2k_Tap;

void ProcessN2k(tN2kMsg& msg) {
  if (ProcessN2k_Tap) {
    ProcessN2k_Tap(msg);
    return;
  }
  msg.Source = NMEA2000_CAN->GetN2kSource(0);
  NMEA2000_CAN->SendMsg(msg, 0);
  Handle_CAN_NMEA2000Msg(msg);
}

void SetLocalResponder(void (*responder)(const tN2kMsg&)) { local_responder = responder; }

void Run_BR_Handlers_For_Published(const tN2kMsg& msg) {
  publishing_own_message = true;
  NMEA2000_BR->RunMsgHandlers(msg);
  publishing_own_message = false;
}
