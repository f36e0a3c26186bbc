/*
 * For each configured unique number, one logical device of the gateway on the other bus mirrors a
 * remote device, copying its product information and NAME, while the logical device with the same
 * index on the device's own bus presents a gateway tunnel identity. Check, fed with devices from
 * the device lists, finds the device and opens its tunnel; Match, fed with received messages,
 * forwards what the device sends out through the mirror and what is addressed to the mirror back
 * to the device, rewriting sources and destinations. tunnel_sources maps, per side, a bus address
 * to a 1-based tunnel devid, where 0 means no tunnel. Initialize clears everything and must come
 * first.
 */
#include "bridge/tunnels.h"

#include <iostream>
#include <string>

#include "bridge/side/identity.h"
#include "bridge/side/nodes.h"
#include "core/config.h"
#include "n2k/device_list.h"

namespace {

// These three values go into both product-information records of every tunnel.
constexpr uint16_t Tunnel_N2kVersion = 2101;
constexpr uint8_t Tunnel_CertificationLevel = 2;
constexpr uint8_t Tunnel_LoadEquivalency = 0;

// What the mirror sends for itself: the remote device's own would give its
// address a second claim and a second heartbeat stream.
bool MirrorOwns(uint32_t pgn) { return pgn == 60928 || pgn == 126993; }

// Any side other than local_side maps to local_side.
tBridgeSide OtherSide(tBridgeSide side) { return side == local_side ? bridge_side : local_side; }

bool ValidSide(tBridgeSide side) { return side == local_side || side == bridge_side; }

// A changed NAME must be claimed again, or the bus keeps the old one.
void SetIdentity(tGateway_NMEA2000& node, int devid, uint32_t unique, uint8_t function, uint8_t device_class,
                 uint16_t manufacturer, uint8_t lower, uint8_t upper, uint8_t system) {
  // Comparing the NAME before and after means an unchanged identity sends no new claim.
  const uint64_t before = node.GetDeviceInformation(devid).GetName();
  node.SetDeviceInformation(unique, function, device_class, manufacturer, ZEL_IndustryGroup, devid);
  node.SetDeviceInformationInstances(lower, upper, system, devid);
  if (node.GetDeviceInformation(devid).GetName() != before) {
    node.SendIsoAddressClaim(0xFF, devid, N2kInstanceClaimDelay);
  }
}

}  // namespace

// The one list serves both buses, with NMEA2000_CAN as the local node and NMEA2000_BR as the
// bridge node.
tTunnelList TunnelList(NMEA2000_CAN, NMEA2000_BR);

// A device matches only after Locate has found the tunnel's source, on the same side, with the
// manufacturer code recorded there.
bool tTunnelDevice::IsRemote(const tN2kDevice& device, tBridgeSide from) const {
  return source_found && side == from && device.GetUniqueNumber() == unique_number &&
         device.GetManufacturerCode() == source_manufacturer_code;
}

tTunnelList::tTunnelList(tGateway_NMEA2000* local_node, tGateway_NMEA2000* bridge_node)
    : local_node_(local_node), bridge_node_(bridge_node) {
  // CreateTunnel never grows the list past max_tunnels, so with this reserve, references into
  // tunnel_list never move.
  tunnel_list.reserve(max_tunnels);
}

void tTunnelList::Clear() {
  active = false;
  tunnel_list.clear();
  for (auto& table : tunnel_sources) table.fill(0);
}

// The devid is the 1-based position: the first tunnel gets 1, which keeps 0 free to mean "no
// tunnel" in the tables.
void tTunnelList::CreateTunnel(uint16_t manufacturer_code, uint32_t unique_number) {
  if (tunnel_list.size() >= max_tunnels) return;
  tTunnelDevice& tunnel = tunnel_list.emplace_back();
  tunnel.manufacturer_code = manufacturer_code;
  tunnel.unique_number = unique_number;
  tunnel.tunnel_devid = static_cast<uint8_t>(tunnel_list.size());
}

int tTunnelList::Initialize(const tZEL_config& config) {
  Clear();
  std::cout << "N2K:  Initializing Tunnels" << std::endl;
  // An absent or 0 key skips that slot, but devids still follow list order: with only device2 set,
  // that tunnel gets devid 1.
  for (int n = 1; n <= max_tunnels; ++n) {
    const int unique = config.GetInt("ZEL/tunnel/devices/device" + std::to_string(n) + "/unique", 0);
    if (unique != 0) CreateTunnel(Tunnel_AnyManufacturer, static_cast<uint32_t>(unique));
  }
  active = !tunnel_list.empty();
  return static_cast<int>(tunnel_list.size());
}

// An invalid side or an address beyond the table gives 0, the same as no tunnel.
uint8_t tTunnelList::SourceEntry(tBridgeSide on, uint8_t address) const {
  if (!ValidSide(on) || address >= tunnel_sources[on].size()) return 0;
  return tunnel_sources[on][address];
}

tTunnelDevice* tTunnelList::ByDevid(uint8_t devid) {
  // Devid n is tunnel_list[n - 1]; 0 and anything past the end give null.
  if (devid == 0 || devid > tunnel_list.size()) return nullptr;
  return &tunnel_list[devid - 1];
}

void tTunnelList::SetEntry(tBridgeSide on, uint8_t address, uint8_t devid) {
  if (address < tunnel_sources[on].size()) tunnel_sources[on][address] = devid;
}

// An address the tunnel has left may be taken by another device, which must
// not be tunnelled in its place.
void tTunnelList::ClearEntry(tBridgeSide on, uint8_t address, uint8_t devid) {
  if (address < tunnel_sources[on].size() && tunnel_sources[on][address] == devid) tunnel_sources[on][address] = 0;
}

// The local side is searched first, and the first side that knows the device wins; primary is the
// device's bus and secondary the other one.
void tTunnelList::Locate(tTunnelDevice& tunnel) {
  for (const tBridgeSide side : {local_side, bridge_side}) {
    const tGateway_NMEA2000* node = Node(side);
    if (node == nullptr || !node->pN2kDeviceList) continue;
    // Main thread, the only writer: the entry holds still while it is read.
    const auto* device = node->pN2kDeviceList->LocalFindDeviceByIDs(tunnel.manufacturer_code, tunnel.unique_number);
    if (device == nullptr) continue;
    tunnel.source_found = true;
    tunnel.side = side;
    tunnel.NMEA2000_primary = Node(side);
    tunnel.NMEA2000_secondary = Node(OtherSide(side));
    tunnel.source_manufacturer_code = device->GetManufacturerCode();
    tunnel.original_source = device->Source;
    return;
  }
  // source_found stays false, so the next Check searches again.
  std::cout << "ZUP: Tunnel device not found " << tunnel.unique_number << std::endl;
}

// Unlocated tunnels are searched on every call, and at most one tunnel opens per call; a repeated
// call for the same device opens it again and refreshes its identity.
void tTunnelList::Check(const tN2kDevice& device, tBridgeSide from) {
  if (!active || !ValidSide(from)) return;
  for (tTunnelDevice& tunnel : tunnel_list) {
    if (!tunnel.source_found) Locate(tunnel);
    if (tunnel.IsRemote(device, from)) {
      Open(tunnel, device);
      return;
    }
  }
}

void tTunnelList::Open(tTunnelDevice& tunnel, const tN2kDevice& device) {
  tGateway_NMEA2000* primary = tunnel.NMEA2000_primary;
  tGateway_NMEA2000* secondary = tunnel.NMEA2000_secondary;
  const int devid = tunnel.tunnel_devid;
  if (primary == nullptr || secondary == nullptr) return;
  // devid indexes the nodes' logical devices: with a count of 3, only tunnels 1 and 2 can open.
  if (devid >= primary->GetDeviceCount() || devid >= secondary->GetDeviceCount()) {
    std::cout << "N2K:  Tunnel " << devid << " has no logical device on the nodes - not opened" << std::endl;
    return;
  }
  const tBridgeSide other = OtherSide(tunnel.side);
  const uint8_t address = device.Source;
  // A different address means the device moved, so its old table entry is removed before the new
  // one is written.
  if (address == tunnel.original_source) {
    std::cout << "N2K: Tunnel open for device at " << static_cast<int>(address) << "  tunnel_devid = " << devid
              << " side=" << static_cast<int>(tunnel.side) << std::endl;
  } else {
    std::cout << "N2K: Tunnel device source has changed to " << static_cast<int>(address) << std::endl;
    ClearEntry(tunnel.side, tunnel.original_source, tunnel.tunnel_devid);
  }
  tunnel.original_source = address;
  SetEntry(tunnel.side, address, tunnel.tunnel_devid);
  // Runs before mirror_source is read, so the log line shows the mirror's current address.
  FollowMirror(tunnel);
  const uint8_t mirror = tunnel.mirror_source;
  secondary->SetMirrorDevice(devid, true);

  tunnel.mfg_serial_number = device.GetModelSerialCode();
  tunnel.firmware_version = device.GetSwCode();
  tunnel.model = device.GetModelID();
  tunnel.model_version = device.GetModelVersion();

  // The mirror takes the device's product code, model, firmware, model version, unique number,
  // function, class, manufacturer and instances, so on the other bus it presents itself as that
  // device.
  secondary->SetProductInformation(tunnel.mfg_serial_number.c_str(), device.GetProductCode(), tunnel.model.c_str(),
                                   tunnel.firmware_version.c_str(), tunnel.model_version.c_str(),
                                   Tunnel_LoadEquivalency, Tunnel_N2kVersion, Tunnel_CertificationLevel, devid);
  SetIdentity(*secondary, devid, tunnel.unique_number, device.GetDeviceFunction(), device.GetDeviceClass(),
              device.GetManufacturerCode(), device.GetDeviceInstanceLower(), device.GetDeviceInstanceUpper(),
              device.GetSystemInstance());

  // The device's own bus instead sees the gateway model with " Tunnel" and a unique number of the
  // gateway's plus the devid, for example 5000 + 2 = 5002, with the gateway's manufacturer and
  // instances 0xFF.
  tunnel.tunnel_model_ID = primary->ZEL_NMEA_model + " Tunnel";
  primary->SetProductInformation(tunnel.mfg_serial_number.c_str(), device.GetProductCode(),
                                 tunnel.tunnel_model_ID.c_str(), Tunnel_SoftwareCode, tunnel.model.c_str(),
                                 Tunnel_LoadEquivalency, Tunnel_N2kVersion, Tunnel_CertificationLevel, devid);
  tunnel.tunnel_unique = primary->ZEL_NMEA_unique_number + static_cast<uint32_t>(devid);
  SetIdentity(*primary, devid, tunnel.tunnel_unique, FUNCTIONCODE_DEV, ZEL_DeviceClass, OwnManufacturerCode, 0xFF,
              0xFF, 0xFF);

  tunnel.active = true;
  // Both logical devices broadcast their product and configuration information.
  for (tGateway_NMEA2000* node : {primary, secondary}) {
    node->SendProductInformation(0xFF, devid);
    node->SendConfigurationInformation(0xFF, devid);
  }
  std::cout << "N2K: Tunneling from " << static_cast<int>(tunnel.original_source) << " on "
            << static_cast<int>(tunnel.side) << " to " << static_cast<int>(mirror) << " on "
            << static_cast<int>(other) << std::endl;
  PrintTables();
}

// The mirror may lose its address to a claim on its bus and move; its table
// entry moves with it, or requests to its new address would go nowhere.
void tTunnelList::FollowMirror(tTunnelDevice& tunnel) {
  // Nothing changes while the mirror keeps its address.
  const uint8_t mirror = tunnel.NMEA2000_secondary->GetN2kSource(tunnel.tunnel_devid);
  if (mirror == tunnel.mirror_source) return;
  const tBridgeSide other = OtherSide(tunnel.side);
  ClearEntry(other, tunnel.mirror_source, tunnel.tunnel_devid);
  tunnel.mirror_source = mirror;
  SetEntry(other, mirror, tunnel.tunnel_devid);
}

void tTunnelList::PrintTables() const {
  std::cout << "N2K: Tunnel List ------------------------------------" << std::endl;
  // Indexed by the side value, so the first label belongs to local_side.
  const char* const labels[] = {"Local side tunnel:  ", "Bridge side tunnel:  "};
  for (int side = local_side; side <= bridge_side; ++side) {
    for (size_t address = 0; address < tunnel_sources[side].size(); ++address) {
      if (tunnel_sources[side][address] == 0) continue;
      std::cout << labels[side] << address << " using " << static_cast<int>(tunnel_sources[side][address])
                << std::endl;
    }
  }
}

// True when a tunnel took the message, whether it forwarded it or dropped it on purpose; false
// when no tunnel takes it.
bool tTunnelList::Match(tBridgeSide from, const tN2kMsg& msg) {
  if (!active || !ValidSide(from)) return false;
  for (tTunnelDevice& open : tunnel_list) {
    // Mirror addresses are refreshed first, so both table lookups below use current entries.
    if (open.active) FollowMirror(open);
  }
  // Table entries are checked against the tunnel's current addresses, so an
  // entry left behind by an address change takes nothing.
  tTunnelDevice* tunnel = ByDevid(SourceEntry(from, msg.Source));
  // First case: the message comes from the tunnelled device at its current address.
  if (tunnel != nullptr && tunnel->active && tunnel->side == from && msg.Source == tunnel->original_source) {
    tGateway_NMEA2000& secondary = *tunnel->NMEA2000_secondary;
    const int devid = tunnel->tunnel_devid;
    const uint8_t mirror = secondary.GetN2kSource(devid);
    // to_proxy: addressed to the tunnel's logical device on the device's own bus.
    const bool to_proxy = msg.Destination == tunnel->NMEA2000_primary->GetN2kSource(devid);
    // The device's address claims and heartbeats are swallowed.
    if (MirrorOwns(msg.PGN)) return true;
    // Broadcasts go out from the mirror; messages to the proxy go to the last peer that addressed
    // the mirror; others fall through to the second case.
    if (to_proxy || msg.Destination == 0xFF) {
      out_ = msg;
      out_.Source = mirror;
      if (to_proxy) {
        // Nobody has talked to the mirror yet: an addressed message must not
        // become a broadcast on the other bus.
        if (tunnel->last_NAT_source == Tunnel_NoPeer) return true;
        out_.Destination = tunnel->last_NAT_source;
        std::cout << "N2K: NAT tunnelling using " << devid << " to source " << static_cast<int>(mirror) << std::endl;
      }
      secondary.SendMsg(out_, devid);
      secondary.PGNs.SavePGN(out_, NO_OSOURCE);
      return true;
    }
  }
  // Second case: the message is addressed to a mirror, looked up in the table of the bus it
  // arrived on; tunnel->side != from ensures it is the mirror's bus and not the device's bus.
  tunnel = ByDevid(SourceEntry(from, msg.Destination));
  if (tunnel != nullptr && tunnel->active && tunnel->side != from) {
    const int devid = tunnel->tunnel_devid;
    const uint8_t mirror = tunnel->NMEA2000_secondary->GetN2kSource(devid);
    // Only the mirror's current address counts.
    if (msg.Destination != mirror) return false;
    tGateway_NMEA2000& primary = *tunnel->NMEA2000_primary;
    // Remembering the sender lets replies come back: a display at 40 asks the mirror, the request
    // reaches the device from the proxy, and the device's answer to the proxy goes out from the
    // mirror to 40.
    tunnel->last_NAT_source = msg.Source;
    out_ = msg;
    out_.Destination = tunnel->original_source;
    out_.Source = primary.GetN2kSource(devid);
    std::cout << "N2K: Reverse tunnelling using " << devid << " to source " << static_cast<int>(mirror) << std::endl;
    primary.SendMsg(out_, devid);
    primary.PGNs.SavePGN(out_, NO_OSOURCE);
    return true;
  }
  return false;
}

// The global list is read from the global configuration; returns the number of tunnels created.
int InitializeTunnels() { return TunnelList.Initialize(configuration); }

void CheckTunnel(const tN2kDevice& device, tBridgeSide from) { TunnelList.Check(device, from); }

bool Match_Tunnel(tBridgeSide side, const tN2kMsg& msg) { return TunnelList.Match(side, msg); }
