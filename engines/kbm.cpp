/*
 * Learns KBM battery monitors from their J1939 frames and republishes each matched one on the NMEA
 * 2000 side as battery PGNs 127506, 127508 and 127513. The handlers that the tKBMList constructor
 * registers identify a sensor by the serial number in bytes 4-7. Status frames also keep each
 * sensor on a free address in 142-150 by sending an address command when needed. Measurement
 * frames fill the sensor's tBoatDataItem values. A sensor reporting itself configured is matched
 * once to the battery setting with its serial, which loads that battery's settings and creates its
 * three PGN schedules; only then does CheckAll send anything.
 */
#include "engines/kbm.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "core/config.h"
#include "core/console.h"
#include "core/occasional_report.h"
#include "core/utils.h"
#include "engines/j1939_link.h"
#include "engines/j1939_raw.h"
#include "hw/function_support.h"
#include "n2k/n2k_field_range.h"
#include "n2k/pgn_power.h"

// Every handler returns false without reading while this is null.
std::unique_ptr<tKBMList> KBMList;

namespace {

// Sensors learnt from firmware-load announcements have no address to bound
// them; a bus full of made-up serial numbers must not grow the list forever.
constexpr size_t Max_Sensors = 64;
constexpr int KBM_Frame_Length = 8;
constexpr double Kelvin_At_0C = 273.15;
// 273.15 minus 128: a byte of 150 gives 295.15 K, which KBMValues reports as 22 C.
constexpr double Terminal_Temperature_Offset_K = 145.15;  // a byte of 0 is -128 C

// The fields the battery PGNs carry, in the units kept here.
constexpr tN2kFieldRange Minutes_U16{16, false, 1};  // 127506 time remaining: one minute a step
constexpr tN2kFieldRange Capacity_S16{16, true, 1};
constexpr tN2kFieldRange Voltage_S16{16, true, 0.01};
constexpr tN2kFieldRange Current_S16{16, true, 0.1};
constexpr tN2kFieldRange Temperature_U16{16, false, 0.01};

// Parameters 7 to 11 of the measurement group carry one float each; the
// report names them so.
struct tFloatParameter {
  const char* key;
  // A pointer to member, so one table drives both the parsing in Handle_KBM_64112 and the report
  // in KBMValues.
  tBoatDataItem<double> tKBM::*item;
};
constexpr uint8_t First_Float_Parameter = 7;  // the time remaining
// The order is the parameter number minus 7: parameter 8 is terminal_voltage and 11 is
// accumulated_charge.
constexpr tFloatParameter Float_Parameters[] = {{"time", &tKBM::time_remaining},
                                                {"voltage", &tKBM::terminal_voltage},
                                                {"current", &tKBM::load_or_charge_current},
                                                {"charge", &tKBM::charge_used},
                                                {"accumulated", &tKBM::accumulated_charge}};

double Field(tBoatDataItem<double>& item, tN2kFieldRange field) {
  // A stale item goes out as not available rather than as its last value.
  return item.Fresh() ? N2kFieldValue(item.value, field) : N2kDoubleNA;
}

// A frame too short for its parameter group is told, not read.
bool LongEnough(long pgn, unsigned char source, int len) {
  // Every KBM handler that reads bytes calls this first, so any frame shorter than 8 bytes is
  // rejected before data is touched.
  if (len >= KBM_Frame_Length) return true;
  // One static reporter serves all callers, so the count covers short frames of every PGN
  // together.
  static tOccasionalReport short_frames;
  uint32_t since = 0;
  if (short_frames.Count(since)) {
    PrintLine("N2K:  KBM message " + std::to_string(pgn) + " from " + std::to_string(source) + " has " +
              std::to_string(len) + " bytes (" + std::to_string(since) + " short since last told)");
  }
  return false;
}

// The bounds are inclusive, giving nine addresses. The default 141 lies outside, so a sensor
// announcing there is always moved.
bool InRange(uint8_t address) { return address >= KBM_start_address_range && address <= KBM_end_address_range; }

bool ListFull() {
  // Sensors at address 0 count toward the limit as well.
  if (KBMList->kbm_list.size() < Max_Sensors) return false;
  static tOccasionalReport full;
  uint32_t since = 0;
  if (full.Count(since)) PrintLine("N2K:  KBM list full - new sensors ignored");
  return true;
}

tKBM& AddSensor(uint8_t address, uint32_t serial, const unsigned char* data) {
  // The vector holds unique_ptr, so the tKBM pointers returned by BySerial and ByAddress stay
  // valid when the vector grows.
  tKBM& kbm = *KBMList->kbm_list.emplace_back(std::make_unique<tKBM>(address, serial));
  kbm.SetStatus(data);
  return kbm;
}

// The address command: the sensor with this serial (bytes as it sent them)
// takes the new address.
void MoveSensor(const unsigned char* serial_bytes, uint8_t new_address) {
  // Without a link the command is silently dropped.
  if (!J1939) return;
  tJ1939msg msg;
  msg.priority = 6;
  // 64002 splits into PDU format 250 and PDU specific 2.
  msg.pdu_format = static_cast<uint8_t>(KBM_PGN_Address_Command >> 8);
  msg.pdu_specific = static_cast<uint8_t>(KBM_PGN_Address_Command & 0xFF);
  msg.len = KBM_Frame_Length;
  msg.data[3] = new_address;
  // The four serial bytes are copied as received, so the little-endian value needs no re-encoding.
  std::memcpy(msg.data + 4, serial_bytes, 4);
  J1939->SendMessage(msg);
}

// Battery n's serial number when it has one.
bool MatchesBattery(int n, uint32_t serial) {
  const std::string text = configuration.GetText("ZEL/KBM/KBM" + std::to_string(n) + "/sn");
  // A blank setting never matches, so an empty battery slot cannot claim a sensor.
  return !Trimmed(text).empty() && Safe_stoul(text) == serial;
}

// A sensor that says it is configured takes the settings of the battery with
// its serial number, once.
void MatchConfiguration(tKBM& kbm) {
  // A sensor with schedules is already matched, so matching happens at most once. The first
  // battery in 0 to 9 with the serial wins.
  if (!kbm.configured || kbm.PGN_127506) return;
  for (int n = 0; n < max_kbm_count; ++n) {
    if (!MatchesBattery(n, kbm.serialnumber)) continue;
    kbm.LoadConfiguration(n);
    PrintLine("N2K:  KBM " + std::to_string(kbm.serialnumber) + " matched to configuration at " + std::to_string(n));
    return;
  }
}

double NumberSetting(std::string_view name) {
  const std::string text = GetConfigValue_base(name);
  // A blank setting becomes not available instead of a parsed zero.
  return Trimmed(text).empty() ? N2kDoubleNA : Safe_stod(text);
}

// An answer to a command: told with its bytes 0, 7 and 6; the sensor that sent it, if known.
tKBM* AnsweringSensor(long pgn, const std::string& received, unsigned char source, int len, const unsigned char* data) {
  if (!KBMList || !LongEnough(pgn, source, len)) return nullptr;
  PrintLine(received + std::to_string(source) + " " + std::to_string(data[0]) + " " + std::to_string(data[7]) + " " +
            std::to_string(data[6]));
  // ByAddress(0) is null, so a sensor seen only loading firmware never takes an answer.
  return KBMList->ByAddress(source);
}

}  // namespace

// ---- one sensor ----

void tKBM::SetStatus(const uint8_t* data) {
  // The status is big-endian. Bytes 0x01, 0x85 give 389, configured true, battery connected true
  // and errors 5.
  status.Set(static_cast<uint16_t>(data[0] << 8 | data[1]));
  configured = (data[1] & 0x80) != 0;
  battery_connected = (data[0] & 0x01) != 0;
  errors = data[1] & 0x3F;
  firmware_version = data[2];
  model = data[3];
}

void tKBM::LoadConfiguration(int n) {
  SetConfigBase("ZEL/KBM/KBM" + std::to_string(n));
  instance = ByteSetting("instance");
  battery_type = static_cast<tN2kBatType>(GetInt_base("type", 0));
  nominal_voltage = static_cast<tN2kBatNomVolt>(GetInt_base("nmea_voltage", 15));
  if (GetInt_base("chemistry", 0) != 0) {
    battery_chemistry = N2kDCbc_LiIon;
    battery_type = static_cast<tN2kBatType>(15);
  } else {
    battery_chemistry = N2kDCbc_LeadAcid;
  }
  charge_efficiency_factor = static_cast<uint8_t>(GetInt_base("charge_efficiency", 0));
  const double capacity_Ah = NumberSetting("capacity");
  // Ampere-hours become coulombs: 100 Ah gives 360000.
  battery_capacity = capacity_Ah == N2kDoubleNA ? N2kDoubleNA : capacity_Ah * 3600;
  peukert_exponent = NumberSetting("peukert");
  const int coefficient = GetInt_base("temp_coefficient", 255);
  // Values above 9, including the default 255, become 127. A setting of 5 stays 5.
  temperature_coefficient = static_cast<uint8_t>(coefficient > 9 ? 127 : coefficient);
  // A setting of 200 gives a threshold of 0.1.
  charging_threshold = GetInt_base("zero_current", 0) * 0.5 / 1000;
  // Creating the schedules also marks the sensor as matched for MatchConfiguration and lets
  // CheckAll send.
  PGN_127506.emplace(127506);
  PGN_127508.emplace(127508);
  PGN_127513.emplace(127513);
}

void tKBM::CheckAll() {
  if (!configured || !PGN_127506) return;
  // Captured by reference so that 127508 reuses the SID that 127506 drew in the same pass.
  uint8_t sid = No_SID;
  SendWhenDue(*PGN_127506, [&](tN2kMsg& msg) {
    sid = PGN_127506->Next_SID();
    // The field counts minutes; while charging there is no time remaining.
    const double minutes = time_remaining.Fresh() && time_remaining.value >= 0
                               ? N2kFieldValue(time_remaining.value, Minutes_U16)
                               : N2kDoubleNA;
    ZEL_SetN2kPGN127506(msg, sid, instance, N2kDCt_Battery, state_of_charge.ValueOr(N2kUInt8NA), N2kUInt8NA, minutes,
                        N2kDoubleNA, Field(charge_used, Capacity_S16));
  });
  SendWhenDue(*PGN_127508, [&](tN2kMsg& msg) {
    // When 127506 was not due, 127508 draws from 127506's counter so the sequence stays shared.
    if (sid == No_SID) sid = PGN_127506->Next_SID();
    SetN2kPGN127508(msg, instance, Field(terminal_voltage, Voltage_S16), Field(load_or_charge_current, Current_S16),
                    Field(terminal_temperature, Temperature_U16), sid);
  });
  SendWhenDue(*PGN_127513, [&](tN2kMsg& msg) {
    SetN2kPGN127513(msg, instance, battery_type, N2kDCES_Unavailable, nominal_voltage, battery_chemistry,
                    battery_capacity, static_cast<int8_t>(temperature_coefficient), peukert_exponent,
                    static_cast<int8_t>(charge_efficiency_factor));
  });
}

bool tKBM::KBMValues(nlohmann::json& document) {
  // A sensor at address 0 is always reported. Others are reported only while their status is
  // fresh.
  if (!status.Fresh() && source_address != 0) return false;
  nlohmann::json& values = document["KBM" + std::to_string(serialnumber)];
  values["status"] = std::to_string(status.value);
  values["model"] = std::to_string(model);
  values["fv"] = std::to_string(firmware_version);
  values["address"] = source_address;
  // A sensor that is loading firmware has no measurements to report.
  if (source_address == 0) return true;
  if (state_of_charge.Fresh()) values["soc"] = std::to_string(state_of_charge.value);
  // Kelvin are kept but reported in Celsius.
  if (terminal_temperature.Fresh()) values["temp"] = FixedText(terminal_temperature.value - Kelvin_At_0C);
  for (const auto& [key, member] : Float_Parameters) {
    if ((this->*member).Fresh()) values[key] = FixedText((this->*member).value);
  }
  // The result is reported only alongside a fresh command code.
  if (last_command_code.Fresh()) {
    values["lastcommand"] = std::to_string(last_command_code.value);
    values["lastresult"] = std::to_string(last_command_result);
  }
  return true;
}

// ---- the list ----

tKBMList::tKBMList() {
  PrintLine("N2K:  Initializing KBM Configuration");
  // Only the exact text "True" activates the list.
  is_active = configuration.CheckValue("ZEL/KBM/is_active", "True");
  // Inactive or without a link, no handlers are registered and the list stays empty.
  if (!is_active || !J1939) return;
  J1939->RegisterHandler(KBM_PGN_Status, Handle_KBM_64003);
  J1939->RegisterHandler(KBM_PGN_Firmware_Load, Handle_KBM_64000);
  J1939->RegisterHandler(KBM_PGN_Command_Result, Handle_KBM_64064);
  J1939->RegisterHandler(KBM_PGN_Zero_Current_Result, Handle_KBM_64117);
  J1939->RegisterHandler(KBM_PGN_Configuration, Handle_KBM_64090);
  J1939->RegisterHandler(KBM_PGN_Measurement, Handle_KBM_64112);
}

void tKBMList::CheckAll() {
  for (const auto& kbm : kbm_list) kbm->CheckAll();
}

bool tKBMList::KBMListValues(nlohmann::json& document) {
  // Replacing the document keeps members from earlier calls from lingering.
  document = nlohmann::json::object();
  bool any = false;
  // |= does not short-circuit, so every sensor adds its member.
  for (const auto& kbm : kbm_list) any |= kbm->KBMValues(document);
  return any;
}

tKBM* tKBMList::BySerial(uint32_t serial) {
  for (const auto& kbm : kbm_list) {
    if (kbm->serialnumber == serial) return kbm.get();
  }
  return nullptr;
}

tKBM* tKBMList::ByAddress(uint8_t address) {
  if (address == 0) return nullptr;  // firmware-load mode: no address
  for (const auto& kbm : kbm_list) {
    if (kbm->source_address == address) return kbm.get();
  }
  return nullptr;
}

// ---- the handlers ----

bool Handle_KBM_64003(unsigned char source, int len, const unsigned char* data) {
  if (!KBMList || !LongEnough(KBM_PGN_Status, source, len)) return false;
  // Little-endian: bytes 0x39 0x30 0 0 give serial 12345.
  const uint32_t serial = j1939::Get32(data + 4);
  const std::string sn = std::to_string(serial);
  const std::string address = std::to_string(source);
  if (tKBM* known = KBMList->BySerial(serial)) {
    // The serial is the identity; the recorded address follows whatever source the sensor now
    // uses.
    if (known->source_address != source) {
      known->source_address = source;
      PrintLine("N2K:  KBM SN " + sn + " source address is now " + address);
    }
    const bool was_configured = known->configured;
    known->SetStatus(data);
    // Configured after it was learnt: its battery's settings apply from now on.
    if (!was_configured) MatchConfiguration(*known);
    return true;
  }
  PrintLine("N2K:  New KBM sensor SN " + sn + " found at address " + address);
  const tKBM* holder = KBMList->ByAddress(source);
  // A new serial is listed only at a free, in-range address.
  if (InRange(source) && holder == nullptr) {
    if (ListFull()) return false;
    tKBM& kbm = AddSensor(source, serial, data);
    MatchConfiguration(kbm);
    PrintLine("N2K:  KBM added to list.  SN = " + sn + " at source address " + address + " instance " +
              std::to_string(kbm.instance));
    return true;
  }
  if (holder != nullptr) {
    PrintLine("N2K:  KBM Address conflict at " + address + " with SN " + std::to_string(holder->serialnumber));
  }
  // Otherwise the sensor is moved to the lowest free address: with 142 and 143 held, it goes to
  // 144.
  uint8_t free_address = KBM_start_address_range;
  while (free_address <= KBM_end_address_range && KBMList->ByAddress(free_address) != nullptr) ++free_address;
  // All nine addresses are held.
  if (free_address > KBM_end_address_range) {
    PrintLine("N2K:  Unable to resolve KBM Address conflict at " + sn);
    return false;
  }
  // The sensor is not listed yet. It joins once a status frame arrives from a free in-range
  // address.
  MoveSensor(data + 4, free_address);
  PrintLine("N2K:  KBM Address conflict.  Moving " + sn + " at " + address + " to " + std::to_string(free_address));
  return true;
}

bool Handle_KBM_64000(unsigned char source, int len, const unsigned char* data) {
  if (!KBMList || !LongEnough(KBM_PGN_Firmware_Load, source, len)) return false;
  const uint32_t serial = j1939::Get32(data + 4);
  const std::string sn = std::to_string(serial);
  if (tKBM* known = KBMList->BySerial(serial)) {
    PrintLine("N2K:  Previously detected KBM sensor SN " + sn + " ready to load firmware");
    known->SetStatus(data);
    return true;
  }
  PrintLine("N2K:  New KBM sensor SN " + sn + " ready to load firmware");
  if (ListFull()) return false;
  // Listed at address 0, so its measurements are refused until a status frame gives it an address.
  AddSensor(0, serial, data);
  PrintLine("N2K:  KBM added to list.  SN = " + sn);
  return true;
}

bool Handle_KBM_64064(unsigned char source, int len, const unsigned char* data) {
  tKBM* kbm = AnsweringSensor(KBM_PGN_Command_Result, "N2K:  KBM Command/result received from ", source, len, data);
  if (kbm == nullptr) return false;
  // Byte 7 is the command code and byte 6 its result. 64117 below stores only a result, from byte
  // 7.
  kbm->last_command_code.Set(data[7]);
  kbm->last_command_result = data[6];
  PrintLine("N2K:  KBM Command/result matched to device");
  return true;
}

bool Handle_KBM_64117(unsigned char source, int len, const unsigned char* data) {
  tKBM* kbm = AnsweringSensor(KBM_PGN_Zero_Current_Result, "N2K:  ZC result received from ", source, len, data);
  if (kbm == nullptr) return false;
  kbm->last_command_result = data[7];
  PrintLine("N2K:  KBM ZC result matched to device");
  return true;
}

// The frame is only logged. No length check is needed because no byte is read.
bool Handle_KBM_64090(unsigned char /*source*/, int /*len*/, const unsigned char* /*data*/) {
  PrintLine("N2K:  KBM Configuration data message received");
  return true;
}

bool Handle_KBM_64112(unsigned char source, int len, const unsigned char* data) {
  if (!KBMList || !LongEnough(KBM_PGN_Measurement, source, len)) return false;
  tKBM* kbm = KBMList->ByAddress(source);
  if (kbm == nullptr) {
    PrintLine("N2K:  Data received from unrecognized KBM at source " + std::to_string(source));
    return false;
  }
  const uint8_t parameter = data[1];
  const uint32_t bits = j1939::Get32(data + 4);
  float reading;
  // memcpy reinterprets the bits without aliasing trouble: bytes 00 00 48 41 give 12.5.
  std::memcpy(&reading, &bits, sizeof reading);
  const double value = reading;
  // Parameter 6 packs state of charge in byte 5 and temperature in byte 6; the float is ignored.
  if (parameter == 6) {
    kbm->state_of_charge.Set(data[5]);
    kbm->terminal_temperature.Set(data[6] + Terminal_Temperature_Offset_K);
    return true;
  }
  // Only parameters 7 to 11 map into the table. For example, 12 is refused.
  if (parameter < First_Float_Parameter || parameter >= First_Float_Parameter + std::size(Float_Parameters)) {
    PrintLine("N2K:  Invalid KBM data received " + std::to_string(parameter));
    return false;
  }
  tBoatDataItem<double>& item = kbm->*Float_Parameters[parameter - First_Float_Parameter].item;
  // A non-finite value is not stored.
  if (!std::isfinite(value)) return false;  // no reading: the last one ages out
  const bool charging =
      kbm->load_or_charge_current.Fresh() && kbm->load_or_charge_current.value > kbm->charging_threshold;
  // With a threshold of 0.1 and a fresh current of 2.3, time remaining becomes -1, which CheckAll
  // sends as not available.
  item.Set(parameter == First_Float_Parameter && charging ? -1 : value);
  return true;
}
