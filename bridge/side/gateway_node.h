#pragma once
// The node class of each bus side: a node of the stack on its CAN port, with
// the side's tracker, device list and loggers, and its hooks: the raw-frame
// tap of the bridge hub, the activity LED, the OneNet bypass and the
// write-error count.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "bridge/pgn_tracker.h"
#include "bridge/side/bridge_side.h"
#include "bridge/side/bus_stats.h"
#include "bridge/side/message_logger.h"
#include "n2k/socketcan_node.h"

class tN2kDeviceList;

// The rule engine's bus values as the trackers reach them; installed by the
// rule engine, empty (no bus values) until then.
struct tBusValueHooks {
  tVariableSetting (*attach)(tBridgeSide side, tPGNRecord& record) = nullptr;
  void (*update)(tPGNRecord& record) = nullptr;
};
extern tBusValueHooks Bus_Value_Hooks;

class tGateway_NMEA2000 : public tNMEA2000_SocketCAN, public tPGN_TrackerOwner {
 public:
  // Raw frames of the local side for the bridge hub: every frame read, and
  // every frame written whether or not the write succeeded. 29-bit id.
  using tRawFrameTap = std::function<void(uint32_t id, uint8_t len, const uint8_t* buf)>;

  tGateway_NMEA2000();
  explicit tGateway_NMEA2000(tBridgeSide side);
  ~tGateway_NMEA2000() override;

  // The OneNet node needs no CAN port.
  bool CANOpen() override;
  bool CANSendFrame(uint32_t id, uint8_t len, const uint8_t* buf, bool wait_sent = true) override;
  bool CANGetFrame(uint32_t& id, uint8_t& len, uint8_t* buf) override;
  // A message to the sending device's own address never leaves.
  bool SendMsg(const tN2kMsg& msg, int DeviceIndex = 0) override;
  void ParseMessages() override;
  void RunMsgHandlers(const tN2kMsg& msg) { RunMessageHandlers(msg); }
  // Forgets the side's devices and asks every device on the bus to claim
  // again (ISO request for 60928 to everybody from device 0).
  void ResetDeviceList();

  std::unique_ptr<tN2kDeviceList> pN2kDeviceList;  // the side's device list, fed by the dispatch
  std::string ZEL_NMEA_mfg_serial_number;
  std::string ZEL_NMEA_firmware_version;
  std::string ZEL_NMEA_model;
  std::string ZEL_NMEA_model_version;
  uint32_t ZEL_NMEA_unique_number = 0;
  tPGN_Tracker PGNs{this};  // streams received (or bridged in) on this side
  tSent_PGN_Tracker SentPGNs;
  tMessageLogger BusLog;    // written to the file the front end names
  tMessageLogger CloudLog;  // fetched by the front end for upload
  tBridgeSide Bus_side = local_side;
  bool is_OneNet = false;            // this node talks OneNet, never CAN
  uint32_t can_bus_error_count = 0;  // consecutive failed writes
  tBusStats Stats;                   // frames read and written, for STATS

  // Filled by the bridge hub, the board LEDs and OneNet; empty means off.
  tRawFrameTap RawFrameTap;
  std::function<void()> ActivityLed;
  std::function<void(const tN2kMsg&)> OneNetTransmit;  // used when is_OneNet
  std::function<void()> OneNetParse;                   // used when is_OneNet
  // Adds the system's own group-function handlers at Open, behind the
  // node's defaults (AddGroupFunctionHandler).
  std::function<void(tGateway_NMEA2000&)> SystemGroupFunctionHandlers;

 protected:
  // What the side's tracker asks of its node.
  uint8_t OwnAddress() const override { return GetN2kSource(0); }
  uint32_t OwnUniqueNumber() const override { return ZEL_NMEA_unique_number; }
  uint32_t DeviceUniqueNumber(uint8_t source) const override;
  tFilterSetting GetFilterSetting(uint32_t source_device, uint32_t PGN, uint64_t fingerprint) override;
  tVariableSetting AttachVariable(tPGNRecord& record) override;
  void UpdateVariables(tPGNRecord& record) override;
  int64_t LogResolution_s(tTrackerLog log) const override;
  void LogPGN(tTrackerLog log, const tN2kMsg& msg) override;

  void RegisterSystemGroupFunctionHandlers() override {
    if (SystemGroupFunctionHandlers) SystemGroupFunctionHandlers(*this);
  }

 private:
  bool OneNetActive() const { return is_OneNet && OneNetTransmit && OneNetParse; }
  bool SendDeviceListRequest();
  bool device_list_request_pending_ = false;
};
