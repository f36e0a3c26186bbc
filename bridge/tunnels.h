#pragma once
// Tunnels: a chosen remote device appears on the other bus as a node of its
// own. Device k of the node on the other bus mirrors the remote device;
// device k of the node on its own bus (the proxy) stands for the other bus's
// peers. Messages from the remote device go out from the mirror, messages to
// the mirror go to the remote device from the proxy, and answers to the proxy
// go back to the last peer that talked to the mirror.
//
// Main thread only: the dispatch calls in, the DEVICES report reads from the
// service loop.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "bridge/side/gateway_node.h"
#include "n2k/n2k_msg.h"

class tN2kDevice;
class tZEL_config;

constexpr int max_tunnels = 4;
constexpr uint16_t Tunnel_AnyManufacturer = 0xFFFF;
constexpr uint8_t Tunnel_NoPeer = 255;
constexpr char Tunnel_SoftwareCode[] = "Tunnel Device";  // the proxy's software code

class tTunnelDevice {
 public:
  uint16_t manufacturer_code = Tunnel_AnyManufacturer;
  uint32_t unique_number = 0;
  uint32_t tunnel_unique = 0;
  std::string mfg_serial_number;
  std::string firmware_version;
  std::string model;
  std::string model_version;
  std::string tunnel_model_ID;
  // The remote device by identity, never by pointer: list entries move and
  // are freed while the tunnel lives.
  bool source_found = false;
  uint16_t source_manufacturer_code = 0;
  uint8_t original_source = 255;
  uint8_t tunnel_devid = 0;
  tBridgeSide side = local_side;
  // Not owned: the list's nodes, which outlive it. Null until the remote
  // device is found.
  tGateway_NMEA2000* NMEA2000_primary = nullptr;
  tGateway_NMEA2000* NMEA2000_secondary = nullptr;
  bool active = false;
  uint8_t last_NAT_source = Tunnel_NoPeer;
  uint8_t mirror_source = 255;  // the mirror's address as the tables know it

  // True when the device is this tunnel's remote device, on `from`.
  bool IsRemote(const tN2kDevice& device, tBridgeSide from) const;
};

class tTunnelList {
 public:
  using tSourceTable = std::array<uint8_t, 254>;  // by address: 0 or a tunnel_devid

  // The nodes are not owned and must outlive the list; either may be null.
  tTunnelList(tGateway_NMEA2000* local_node, tGateway_NMEA2000* bridge_node);

  void CreateTunnel(uint16_t manufacturer_code, uint32_t unique_number);
  // Reads device1..device4; the number of tunnels.
  int Initialize(const tZEL_config& config);
  void Check(const tN2kDevice& device, tBridgeSide from);
  bool Match(tBridgeSide from, const tN2kMsg& msg);
  // The tunnel_devid an address is mapped to on a side, or 0.
  uint8_t SourceEntry(tBridgeSide on, uint8_t address) const;
  // Back to no tunnels, inactive (tests, and before reading the configuration).
  void Clear();

  bool active = false;
  std::vector<tTunnelDevice> tunnel_list;
  std::array<tSourceTable, 2> tunnel_sources{};

 private:
  tGateway_NMEA2000* Node(tBridgeSide side) const { return side == local_side ? local_node_ : bridge_node_; }
  void Locate(tTunnelDevice& tunnel);
  void Open(tTunnelDevice& tunnel, const tN2kDevice& device);
  void FollowMirror(tTunnelDevice& tunnel);
  void SetEntry(tBridgeSide on, uint8_t address, uint8_t devid);
  void ClearEntry(tBridgeSide on, uint8_t address, uint8_t devid);
  void PrintTables() const;
  tTunnelDevice* ByDevid(uint8_t devid);

  tGateway_NMEA2000* local_node_;
  tGateway_NMEA2000* bridge_node_;
  tN2kMsg out_;  // scratch for the translated message
};

extern tTunnelList TunnelList;

// Reads the configured tunnels into TunnelList; their number.
int InitializeTunnels();
// The device list of `from` reported a change for this device.
void CheckTunnel(const tN2kDevice& device, tBridgeSide from);
// True when a tunnel took the message: the dispatch then neither filters nor
// bridges it.
bool Match_Tunnel(tBridgeSide side, const tN2kMsg& msg);
