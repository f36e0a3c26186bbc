/*
 * Adapts one side's SocketCAN node for the gateway. Each frame read or written is counted in
 * Stats, flashes the LED, and on the local side goes to the raw frame tap. The tracker's owner
 * queries go to the device list, the filter, the bus-value hooks and the two loggers. In OneNet
 * mode, messages go through OneNet instead of CAN. ParseMessages rolls the stats first, then
 * parses, then retries a device-list request that could not be sent during the address claim.
 */
#include "bridge/side/gateway_node.h"

#include <iostream>

#include "bridge/smartfilter.h"
#include "core/clock.h"
#include "n2k/device_list.h"
#include "n2k/pgn_system.h"

tGateway_NMEA2000::tGateway_NMEA2000() = default;
tGateway_NMEA2000::tGateway_NMEA2000(tBridgeSide side) : Bus_side(side) {}
tGateway_NMEA2000::~tGateway_NMEA2000() = default;

uint32_t tGateway_NMEA2000::DeviceUniqueNumber(uint8_t source) const {
  // Main thread: the record cannot change between the lookup and the read.
  const auto* device = pN2kDeviceList ? pN2kDeviceList->LocalFindDeviceBySource(source) : nullptr;
  // 0 is returned both when there is no device list and when no device uses that address.
  return device ? device->GetUniqueNumber() : 0;
}

tFilterSetting tGateway_NMEA2000::GetFilterSetting(uint32_t source_device, uint32_t PGN, uint64_t fingerprint) {
  return ::GetFilterSetting(Bus_side, source_device, PGN, fingerprint);
}

tBusValueHooks Bus_Value_Hooks;

tVariableSetting tGateway_NMEA2000::AttachVariable(tPGNRecord& record) {
  // Without hooks installed, each record gets no_variable and updates do nothing.
  return Bus_Value_Hooks.attach ? Bus_Value_Hooks.attach(Bus_side, record) : no_variable;
}

void tGateway_NMEA2000::UpdateVariables(tPGNRecord& record) {
  if (Bus_Value_Hooks.update) Bus_Value_Hooks.update(record);
}

int64_t tGateway_NMEA2000::LogResolution_s(tTrackerLog log) const {
  return (log == bus_log ? BusLog : CloudLog).LogResolution();
}

void tGateway_NMEA2000::LogPGN(tTrackerLog log, const tN2kMsg& msg) {
  (log == bus_log ? BusLog : CloudLog).LogPGN(msg);
}

void tGateway_NMEA2000::ResetDeviceList() {
  // Records cache device numbers and filter decisions taken from the old list, so they are
  // forgotten together with it.
  PGNs.Clear_PGNList();
  if (pN2kDeviceList) {
    pN2kDeviceList->ClearDeviceList();
    pN2kDeviceList->ReadResetListUpdated();
  }
  // At start-up our own claim is still running and only claims may leave:
  // the request then goes out as soon as the claim is through.
  device_list_request_pending_ = !SendDeviceListRequest();
  std::cout << "Reset Device list: Send ISO request. Source" << std::endl;
  for (tMessageLogger* log : {&BusLog, &CloudLog}) {
    log->LogDevice(GetN2kSource(0), ZEL_NMEA_unique_number, ZEL_NMEA_model, ZEL_NMEA_firmware_version,
                   ZEL_NMEA_model_version);
  }
}

bool tGateway_NMEA2000::SendDeviceListRequest() {
  tN2kMsg request;
  // An ISO request sent to every address for PGN 60928 makes each device send its address claim
  // again, which refills the list.
  SetN2kPGN59904(request, 0xFF, 60928);
  return SendMsg(request, 0);
}

bool tGateway_NMEA2000::CANGetFrame(uint32_t& id, uint8_t& len, uint8_t* buf) {
  // In OneNet mode the socket is never read.
  if (is_OneNet || !tNMEA2000_SocketCAN::CANGetFrame(id, len, buf)) return false;
  if (ActivityLed) ActivityLed();
  // Flags are removed before counting, as CountReceived expects an id without them.
  id &= CAN_Id_Mask;
  Stats.CountReceived(id, len);
  // A bad length code still counts as a frame read, but nobody may read it.
  if (len <= 8 && Bus_side == local_side && RawFrameTap) RawFrameTap(id, len, buf);
  return true;
}

bool tGateway_NMEA2000::CANSendFrame(uint32_t id, uint8_t len, const uint8_t* buf, bool wait_sent) {
  if (is_OneNet) return false;
  const bool written = tNMEA2000_SocketCAN::CANSendFrame(id, len, buf, wait_sent);
  if (written) {
    // can_bus_error_count counts consecutive failures, so a single successful write resets it.
    can_bus_error_count = 0;
    Stats.CountSent(len);
    if (ActivityLed) ActivityLed();
  } else {
    ++can_bus_error_count;
    Stats.CountSendError();
  }
  // The tap is called on every attempt, whether or not the write succeeded.
  if (Bus_side == local_side && RawFrameTap) RawFrameTap(id & CAN_Id_Mask, len, buf);
  return written;
}

bool tGateway_NMEA2000::CANOpen() { return is_OneNet || tNMEA2000_SocketCAN::CANOpen(); }

bool tGateway_NMEA2000::SendMsg(const tN2kMsg& msg, int DeviceIndex) {
  if (OneNetActive()) {
    OneNetTransmit(msg);
    // A OneNet transmit is always reported as sent.
    return true;
  }
  const uint8_t own = DeviceIndex < 0 ? msg.Source : GetN2kSource(DeviceIndex);
  // A message addressed to the sending address is refused. With a negative DeviceIndex, the
  // message's own Source is the address compared.
  if (msg.Destination == own) return false;
  return tNMEA2000_SocketCAN::SendMsg(msg, DeviceIndex);
}

void tGateway_NMEA2000::ParseMessages() {
  Stats.Roll(zel::SteadyNow());
  if (OneNetActive()) {
    // What the CAN receive step does besides reading frames.
    if (!Open()) return;
    SendPendingTPMessages();
    SendPendingInformation();
    OneNetParse();
    HeartbeatCheck();
    return;
  }
  tNMEA2000_SocketCAN::ParseMessages();
  // This is checked on every pass, so the request goes out on the first pass after our claim
  // finishes.
  if (device_list_request_pending_ && IsOpen() && !IsAddressClaimInProgress(0)) {
    device_list_request_pending_ = !SendDeviceListRequest();
  }
}
