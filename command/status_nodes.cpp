// STATUS: what changed on a node since the last report (0 primary, 1
// secondary), or the network streams (2).
#include <iostream>
#include <string>

#include "bridge/bridge_hub.h"
#include "bridge/client_link.h"
#include "bridge/side/nodes.h"
#include "command/commands.h"
#include "core/console.h"
#include "engines/dfm.h"

namespace {

constexpr size_t Max_Status_Text = 80;

std::string StatusText(const char* text) { return text ? std::string(text).substr(0, Max_Status_Text) : std::string(); }

}  // namespace

void ReportNodeStatus(tGateway_NMEA2000& node, tReply& reply) {
  if (node.ReadResetAddressChanged()) {
    reply.pair_SendSocket("source", std::to_string(node.GetN2kSource()));
    // Records made under the old address would keep its cached decisions.
    node.PGNs.Clear_PGNList();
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
  if (DFMList && DFMList->ReadResetTripReset()) {
    reply.pair_SendSocket("tripreset", "value");
    PrintLine("N2K:  Reset DFM trip volume");
  }
  reply.pair_SendSocket("werrcount", std::to_string(node.can_bus_error_count));
  // After the pairs the front end knows: how close the bus came to the
  // receive slots' limit, and what it cost.
  reply.pair_SendSocket("slotshigh", std::to_string(node.ReceiveSlotsHighWater()));
  reply.pair_SendSocket("xferdropped", std::to_string(node.TransfersDropped()));
}

bool Command_STATUS(std::string_view parameter, tReply& reply) {
  if (parameter.starts_with('0')) {
    ReportNodeStatus(*NMEA2000_CAN, reply);
    return true;
  }
  if (parameter.starts_with('1')) {
    ReportNodeStatus(*NMEA2000_BR, reply);
    return true;
  }
  if (parameter.starts_with('2')) {
    reply.pair_SendSocket("client", Client_N2K.Ready() ? "True" : "False");
    reply.pair_SendSocket("server", std::to_string(Bridge_Hub.ActiveClientCount()));
    return true;
  }
  return false;
}
