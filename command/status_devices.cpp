// DEVICES: the devices a bus side knows, with the gateway's own node, one
// object per source address in ascending order.
#include <array>
#include <string>

#include <nlohmann/json.hpp>

#include "bridge/side/nodes.h"
#include "bridge/tunnels.h"
#include "command/commands.h"
#include "n2k/device_list.h"

namespace {

// Negative tunnel codes mark entries made here rather than by TunnelList.SourceEntry: the node
// itself, a mirrored tunnel device and a proxied one.
constexpr int Own_Node_Tunnel = -1;
constexpr int Mirror_Tunnel = -2;
constexpr int Proxy_Tunnel = -3;

nlohmann::json DeviceEntry(int source, const char* model_id, uint32_t unique, int tunnel, const char* sw,
                           const char* mv) {
  // source and unique go out as strings and tunnel as a number. Null texts become empty strings.
  return {{"source", std::to_string(source)},
          {"modelid", model_id ? model_id : ""},
          {"unique", std::to_string(unique)},
          {"tunnel", tunnel},
          {"sw", sw ? sw : ""},
          {"mv", mv ? mv : ""}};
}

using tReportRows = std::array<nlohmann::json, N2kMaxBusDevices>;

// The node's own tunnel devices at addresses no listed device reports.
void AddTunnelDevices(const tGateway_NMEA2000& node, tReportRows& by_source) {
  for (const tTunnelDevice& tunnel : TunnelList.tunnel_list) {
    // Only active tunnels whose device index this node actually has.
    if (!tunnel.active || tunnel.tunnel_devid >= node.GetDeviceCount()) continue;
    const uint8_t address = node.GetN2kSource(tunnel.tunnel_devid);
    // An address already filled keeps its entry, so listed devices and earlier tunnels win.
    if (address >= N2kMaxBusDevices || !by_source[address].is_null()) continue;
    // This node is the tunnel's primary, so it shows the proxied device with the tunnel software
    // code.
    if (tunnel.NMEA2000_primary == &node) {
      by_source[address] = DeviceEntry(address, tunnel.tunnel_model_ID.c_str(), tunnel.tunnel_unique, Proxy_Tunnel,
                                       Tunnel_SoftwareCode, tunnel.model.c_str());
    } else {
      by_source[address] = DeviceEntry(address, tunnel.model.c_str(), tunnel.unique_number, Mirror_Tunnel,
                                       tunnel.firmware_version.c_str(), tunnel.model_version.c_str());
    }
  }
}

nlohmann::json DeviceReport(const tGateway_NMEA2000& node) {
  // One row per source address. Null rows are unused, and walking them in index order gives the
  // ascending report.
  tReportRows by_source;
  if (node.pN2kDeviceList) {
    node.pN2kDeviceList->ForEachDevice([&](const tN2kDeviceList::tInternalDevice& device) {
      // Devices with no unique number or an out-of-range address are left out.
      if (device.Source >= N2kMaxBusDevices || device.GetUniqueNumber() == 0) return;
      by_source[device.Source] =
          DeviceEntry(device.Source, device.GetModelID(), device.GetUniqueNumber(),
                      TunnelList.SourceEntry(node.Bus_side, device.Source), device.GetSwCode(),
                      device.GetModelVersion());
    });
  }
  if (TunnelList.active) AddTunnelDevices(node, by_source);
  const uint8_t own = node.GetN2kSource(0);
  if (own < N2kMaxBusDevices) {
    // The node's own entry replaces whatever sat at its address.
    by_source[own] = DeviceEntry(own, node.ZEL_NMEA_model.c_str(), node.ZEL_NMEA_unique_number, Own_Node_Tunnel,
                                 node.ZEL_NMEA_firmware_version.c_str(), node.ZEL_NMEA_model_version.c_str());
  }
  nlohmann::json report = nlohmann::json::array();
  for (auto& entry : by_source) {
    if (!entry.is_null()) report.push_back(std::move(entry));
  }
  return report;
}

}  // namespace

bool Command_DEVICES(std::string_view parameter, tReply& reply) {
  // Only the first character counts, so "0x" also picks the first node. Anything else answers
  // false.
  if (parameter.starts_with('0')) {
    reply.SendJSON(DeviceReport(*NMEA2000_CAN));
  } else if (parameter.starts_with('1')) {
    reply.SendJSON(DeviceReport(*NMEA2000_BR));
  } else {
    return false;
  }
  return true;
}
