// Commands about the two NMEA 2000 nodes: status pairs, device-list reset and
// the address re-claim.
#include <chrono>
#include <iostream>
#include <string>
#include <thread>

#include "bridge/bridge_hub.h"
#include "bridge/client_link.h"
#include "command/commands.h"
#include "core/loop_tasks.h"
#include "core/process_state.h"
#include "bridge/side/nodes.h"

namespace {

constexpr uint32_t Heartbeat_Off_Interval = Max_Heartbeat_Interval;
constexpr auto Reclaim_Pause = std::chrono::seconds(10);
constexpr size_t Max_Status_Text = 80;

std::string StatusText(const char* text) {
  return text ? std::string(text).substr(0, Max_Status_Text) : std::string();
}

void NodeStatus(tGateway_NMEA2000& node, tReply& reply) {
  if (node.ReadResetAddressChanged()) {
    reply.pair_SendSocket("source", std::to_string(node.GetN2kSource()));
  }
  if (node.ReadResetDeviceInformationChanged()) {
    const bool has_device = node.GetDeviceCount() > 0;
    const auto& name = node.GetDeviceInformation(0);
    reply.pair_SendSocket("devinstance", std::to_string(has_device ? name.DeviceInstance() : 0));
    reply.pair_SendSocket("sysinstance", std::to_string(has_device ? (name.SystemInstance() & 0x0F) : 0));
  }
  if (node.ReadResetInstallationDescriptionChanged()) {
    reply.pair_SendSocket("install1", StatusText(node.GetInstallationDescription1()));
    reply.pair_SendSocket("install2", StatusText(node.GetInstallationDescription2()));
    std::cout << "N2K:  Installation description changed" << std::endl;
  }
  reply.pair_SendSocket("werrcount", std::to_string(node.can_bus_error_count));
}

void SetHeartbeats(uint32_t interval_ms) {
  NMEA2000_CAN->SetHeartbeatInterval(interval_ms, false, -1);
  NMEA2000_BR->SetHeartbeatInterval(interval_ms, false, -1);
}

}  // namespace

bool Command_STATUS(std::string_view parameter, tReply& reply) {
  if (parameter.starts_with('0')) {
    NodeStatus(*NMEA2000_CAN, reply);
    return true;
  }
  if (parameter.starts_with('1')) {
    NodeStatus(*NMEA2000_BR, reply);
    return true;
  }
  if (parameter.starts_with('2')) {
    reply.pair_SendSocket("client", Client_N2K.Ready() ? "True" : "False");
    reply.pair_SendSocket("server", std::to_string(Bridge_Hub.ActiveClientCount()));
    return true;
  }
  return false;
}

bool Command_FWD(std::string_view parameter, tReply&) {
  Client_N2K.SetServerIP(std::string(parameter));
  return true;
}

bool Command_CLEAR(std::string_view, tReply&) {
  NMEA2000_CAN->ResetDeviceList();
  NMEA2000_BR->ResetDeviceList();
  return true;
}

// Runs on the connection's thread: the loop keeps its watchdog, timers and
// serial work going in its reduced mode while the claim waits.
bool Command_RECLAIM(std::string_view, tReply&) {
  SOFT_STOP = true;
  const bool silenced = LoopTasks.RunOnLoop([] { SetHeartbeats(Heartbeat_Off_Interval); });
  std::this_thread::sleep_for(Reclaim_Pause);
  const bool claimed = LoopTasks.RunOnLoop([] { NMEA2000_CAN->SendIsoAddressClaim(0xFF, 0); });
  SOFT_STOP = false;
  const bool restored = LoopTasks.RunOnLoop([] { SetHeartbeats(Heartbeat_Interval_Milliseconds); });
  return silenced && claimed && restored;
}
