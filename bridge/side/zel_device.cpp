/*
 * Sets up one bus side's node from the configuration and opens it. The steps run in order: the
 * side and message handler, the node's own identity as device 0, a logical device for each tunnel,
 * then address mode, heartbeat and forward mode, then Open, and only after a successful Open the
 * bus and cloud loggers. The identity texts go into the node's ZEL_NMEA_* fields first, because
 * InitializeTunnelDevices builds the tunnel identities from them.
 */
#include "bridge/side/zel_device.h"

#include <iostream>
#include <string>

#include "bridge/dispatch.h"
#include "bridge/tunnels.h"
#include "core/config.h"
#include "hw/mcu.h"
#include "n2k/device_list.h"
#include "n2k/pgn_classes.h"
#include "platform/board_serial.h"

namespace {

// Provisional identity of each tunnel's logical device until its remote
// device is found: on the bridge side the mirror of the remote device, on
// the local side the gateway's own tunnel device.
void InitializeTunnelDevices(tGateway_NMEA2000& node, int side, uint8_t function, uint8_t load_equivalency,
                             uint8_t lower, uint8_t upper, uint8_t system_instance) {
  for (const tTunnelDevice& tunnel : TunnelList.tunnel_list) {
    const int d = tunnel.tunnel_devid;
    // A tunnel id with no device slot on this node is skipped.
    if (d >= node.GetDeviceCount()) continue;
    const bool mirror = side == bridge_side;
    const std::string model = mirror ? tunnel.model : node.ZEL_NMEA_model + " Tunnel";
    const std::string& sw = mirror ? tunnel.firmware_version : node.ZEL_NMEA_firmware_version;
    const std::string& version = mirror ? tunnel.model_version : node.ZEL_NMEA_model_version;
    // Local tunnel devices take the node's unique number plus their device index: unique 1000 with
    // device 2 gives 1002.
    const uint32_t unique = mirror ? tunnel.unique_number : node.ZEL_NMEA_unique_number + static_cast<uint32_t>(d);
    std::cout << "N2K: Init tunnel side: " << side << " model id: " << model << " unique id: " << unique
              << " sw code: " << sw << " model ver: " << version << std::endl;
    std::cout << "N2K: Initialize tunnel product/device info for side: " << side << std::endl;
    std::cout << "N2K: dev: " << d << std::endl;
    node.SetProductInformation(node.ZEL_NMEA_mfg_serial_number.c_str(), OwnProductCode, model.c_str(), sw.c_str(),
                               version.c_str(), load_equivalency, 2101, 2, d);
    node.SetDeviceInformation(unique, function, ZEL_DeviceClass, OwnManufacturerCode, ZEL_IndustryGroup, d);
    node.SetDeviceInformationInstances(lower, upper, system_instance, d);
  }
}

}  // namespace

void Initialize_ZEL_Device(tGateway_NMEA2000& node, int side, const tZEL_config& config) {
  // side comes in as an int; any value other than the two sides leaves the node untouched.
  if (side != local_side && side != bridge_side) {
    std::cout << "N2K:  Invalid side for Initialize_ZEL_Device - not initialized" << std::endl;
    return;
  }
  node.Bus_side = static_cast<tBridgeSide>(side);
  // Only a bridge-side node that is already marked is_OneNet is set up as OneNet, so the flag has
  // to be set before this call.
  const bool onenet_node = side == bridge_side && node.is_OneNet;
  node.SetMsgHandler(side == local_side ? Handle_CAN_NMEA2000Msg : Handle_BR_NMEA2000Msg);
  int source = 0;
  uint8_t function = FUNCTIONCODE_DEV;
  uint8_t load_equivalency = 1;
  if (side == local_side) {
    source = config.GetInt("ZEL/NMEA/source", 0);
    load_equivalency = ModelLoadEquivalency(MCU.hw_model_number);
  } else {
    source = config.GetInt("ZEL/brNMEA/source", 0);
    if (onenet_node) {
      // The OneNet node asks for address 1 and announces the OneNet function code, whatever
      // ZEL/brNMEA/source holds.
      source = 1;
      function = FUNCTIONCODE_ONENET;
    }
  }
  const std::string install1 = config.GetText("ZEL/NMEA/install1");
  const std::string install2 = config.GetText("ZEL/NMEA/install2");
  node.ZEL_NMEA_mfg_serial_number = config.GetText("ZEL/device/serial_number");
  node.ZEL_NMEA_firmware_version = config.GetText("ZEL/device/firmware_version");
  node.ZEL_NMEA_model = config.GetText("ZEL/device/model");
  node.ZEL_NMEA_model_version = config.GetText("ZEL/device/nickname");
  // Keeps the low 20 bits of the board serial: 0x12345678 gives 0x45678.
  node.ZEL_NMEA_unique_number = RPi_Serial_Number & 0xFFFFF;

  // Each call builds a new device list and replaces the one before it.
  node.pN2kDeviceList = std::make_unique<tN2kDeviceList>(&node);
  node.ZEL_DetachMsgHandler(node.pN2kDeviceList.get());
  node.ExtendFastPacketMessages(ZEL_Fast_Packet_Messages);
  node.SetN2kCANSendFrameBufSize(CANFRAMEBUFSIZE);

  std::cout << "N2K: Initialize product/device info for side: " << side
            << " unique id: " << node.ZEL_NMEA_unique_number << std::endl;
  // Device 0 is the node's own device; only the OneNet node announces OneNetProductCode.
  node.SetProductInformation(node.ZEL_NMEA_mfg_serial_number.c_str(), onenet_node ? OneNetProductCode : OwnProductCode,
                             node.ZEL_NMEA_model.c_str(), node.ZEL_NMEA_firmware_version.c_str(),
                             node.ZEL_NMEA_model_version.c_str(), load_equivalency, 2101, 2, 0);
  node.SetDeviceInformation(node.ZEL_NMEA_unique_number, function, ZEL_DeviceClass, OwnManufacturerCode,
                            ZEL_IndustryGroup, 0);
  const int instance = config.GetInt("ZEL/NMEA/devinstance", 0);
  const int system_instance = config.GetInt("ZEL/NMEA/sysinstance", 0);
  // devinstance packs both instance fields, the low 3 bits and the next 5: 42 gives lower 2 and
  // upper 5. The system instance keeps its low 4 bits.
  const auto lower = static_cast<uint8_t>(instance & 7);
  const auto upper = static_cast<uint8_t>((instance >> 3) & 31);
  const auto system = static_cast<uint8_t>(system_instance & 0x0F);
  node.SetDeviceInformationInstances(lower, upper, system, 0);
  node.SetConfigurationInformation(config.GetText("ZEL/NMEA/mfg").c_str(), install1.c_str(), install2.c_str());
  // Tunnel devices take the same function code, load equivalency and instances as device 0.
  InitializeTunnelDevices(node, side, function, load_equivalency, lower, upper, system);

  // Out-of-range addresses hunt from the start of the free range instead.
  node.SetMode(N2km_ListenAndNode, static_cast<uint8_t>(source < 0 || source > 253 ? 254 : source));
  node.SetHeartbeatInterval(Heartbeat_Interval_Milliseconds, true, -1);
  // Clears only FwdModeBit_OwnMessages and keeps the other forward-mode bits.
  node.SetForwardMode(node.GetForwardMode() & ~FwdModeBit_OwnMessages);
  if (!node.Open()) {
    std::cout << "N2K:  Failed to open device" << std::endl;
    // Returning here leaves both loggers unconfigured, so nothing is logged for this side.
    return;
  }

  node.BusLog.Configure("ZEL/logging/bus/resolution", "ZEL/logging/bus/loglevel", config);
  // The letter picks the side's cloud keys, for example ZEL/cloud/logging/bus/enable_p for the
  // local side.
  const std::string side_letter = side == local_side ? "p" : "s";
  // Without the value "True", CloudLog stays disabled.
  if (config.CheckValue("ZEL/cloud/logging/bus/enable_" + side_letter, "True")) {
    node.CloudLog.Configure("ZEL/cloud/logging/bus/resolution_" + side_letter,
                            "ZEL/cloud/logging/bus/loglevel_" + side_letter, config);
    std::cout << "N2K:  Cloud logging enabled for " << side_letter << std::endl;
  }
}
