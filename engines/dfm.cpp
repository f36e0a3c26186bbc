/*
 * Learns DFM fuel meters from their passports and keeps their latest readings. The handlers that
 * the tDFMList constructor registers look a meter up by the frame's source address. They then
 * store its fuel rate, total fuel and fault fields as tBoatDataItem values. A passport of the
 * right length goes to Passport, which does one of three things: it updates the address of a known
 * serial number, moves a new meter off a colliding address, or adds the meter to the front of
 * dfm_list and links it to the engine configured for its serial.
 */
#include "engines/dfm.h"

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>
#include <string_view>
#include <utility>

#include "core/config.h"
#include "core/console.h"
#include "core/occasional_report.h"
#include "core/utils.h"
#include "engines/dfm_functions.h"
#include "engines/j1939_link.h"
#include "engines/j1939_raw.h"

std::unique_ptr<tDFMList> DFMList;

namespace {

constexpr long PGN_Fuel_Economy = 65266;     // 0xFEF2
constexpr long PGN_DFM_Totals = 63236;       // 0xF704, proprietary
constexpr long PGN_DM1 = 65226;              // 0xFECA
constexpr long PGN_DFM_Passport = 62995;     // 0xF613, proprietary
constexpr long PGN_DFM_Set_Address = 63080;  // 0xF668, proprietary
constexpr uint8_t Set_Address_Priority = 6;
constexpr uint8_t Set_Address_Control = 32;

// Raw units of the fuel-rate field: a raw 200 is 200 × 0.05 = 10 L/h.
constexpr double Fuel_Rate_L_h_Per_Bit = 0.05;
// Raw units of the total-fuel field: a raw 123456 reads as 123.456 L.
constexpr double Total_Fuel_L_Per_Bit = 0.001;

// A meter moved off a colliding address goes to the first of these not seen on the link.
constexpr uint8_t Free_Address_Ranges[][2] = {{112, 118}, {151, 158}};

// One text field of the passport: up to its first NUL, never past its end.
struct tPassportText {
  int offset;
  int size;
};
// The fields lie end to end in the 77-byte passport: texts at 0, 16, 32, 48 and 64, the date at 72
// to 75 and the address byte at 76, its last byte.
constexpr tPassportText Passport_Line{0, 16};
constexpr tPassportText Passport_Mark{16, 16};
constexpr tPassportText Passport_Model{32, 16};
constexpr tPassportText Passport_Serial{48, 16};
constexpr tPassportText Passport_Firmware{64, 8};
constexpr int Passport_Date = 72;  // most significant byte first
constexpr int Passport_S6_Address = 76;

// A field with no NUL keeps all its bytes; one starting with NUL gives an empty string.
std::string PassportText(const uint8_t* data, tPassportText field) {
  const auto* begin = reinterpret_cast<const char*>(data + field.offset);
  const auto* end = begin + field.size;
  return std::string(begin, std::find(begin, end, '\0'));
}

// True only when the whole text is a non-negative decimal number: "1234" gives 1234, while "12a",
// "-5" and an empty text fail.
bool ParseSerial(std::string_view text, long long& serial) {
  const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), serial);
  return error == std::errc() && stop == text.data() + text.size() && !text.empty() && serial >= 0;
}

// Calibration in percent, within what the meters can be off.
double CalibrationFactor(std::string_view percent) {
  constexpr double Lowest = 0.97, Highest = 1.03;
  // A configured "2" gives 1.02; "5" gives 1.05, clamped to 1.03; "-4" gives 0.96, clamped to
  // 0.97.
  return std::clamp(1 + Safe_stod(percent) / 100, Lowest, Highest);
}

}  // namespace

// ---- meters ----

void tDFM::DFMValues(nlohmann::json& member) {
  // Rebuilt each time, so a value gone stale drops out; the passport fields are always present.
  member = nlohmann::json::object();
  if (DFMData.SPN183_Fuel_Rate.Fresh()) member["SPN183"] = FixedText(DFMData.SPN183_Fuel_Rate.value);
  if (DFMData.SPN5054_Total_Fuel.Fresh()) member["SPN5054"] = FixedText(DFMData.SPN5054_Total_Fuel.value);
  if (DFMData.SPN521044_Fault_Identifier.Fresh())
    member["fault"] = std::to_string(DFMData.SPN521044_Fault_Identifier.value);
  member["model"] = DFMData.SPN521345_Model;
  member["address"] = std::to_string(DFMData.SPN521188_S6Address);
}

// ---- the list ----

tDFMList::tDFMList() {
  if (J1939) {
    J1939->RegisterHandler(PGN_DFM_Totals, Handle_DFM_63236);
    J1939->RegisterHandler(PGN_DM1, Handle_DFM_65226);
    J1939->RegisterHandler(PGN_Fuel_Economy, Handle_DFM_65266);
    J1939->RegisterHandler(PGN_DFM_Passport, Handle_DFM_62995);
  }
  // A count above max_dfm_engines is cut to it with a console line; zero or a negative count
  // builds no engines.
  int count = configuration.GetInt("ZEL/DFM/enginecount", 0);
  if (count > max_dfm_engines) {
    PrintLine("N2K:  DFM engine count " + std::to_string(count) + " limited to " + std::to_string(max_dfm_engines));
    count = max_dfm_engines;
  }
  for (int n = 0; n < count; ++n) {
    const std::string base = "ZEL/DFM/engine" + std::to_string(n);
    const std::string supply(Trimmed(configuration.GetText(base + "/supply")));
    // A skipped engine leaves no entry, so DFMEngineList positions need not match the key numbers.
    if (supply == "Disabled") continue;
    auto engine = std::make_unique<tDFMEngine>();
    engine->supply_sn = supply;
    const std::string return_sn(Trimmed(configuration.GetText(base + "/return")));
    // An empty return, "Single" or "None" means the supply meter alone measures the engine, and
    // return_sn stays empty.
    engine->differential = !return_sn.empty() && return_sn != "Single" && return_sn != "None";
    if (engine->differential) engine->return_sn = return_sn;
    engine->instance = static_cast<uint8_t>(configuration.GetInt(base + "/instance", 0));
    engine->cfactor = CalibrationFactor(configuration.GetText(base + "/cfactor"));
    engine->trip_base = Safe_stod(configuration.GetText(base + "/tripbase"));
    // The pairs keep a pointer to the engine; it survives the move below because only the owning
    // pointer moves, not the heap object.
    AddDFMDevicePairs(*engine, *this, base);
    DFMEngineList.push_back(std::move(engine));
  }
}

void tDFMList::RequestData() {
  if (J1939 && J1939->IsOpen()) J1939->Request_Data_Transfer(J1939_Global_Address, PGN_DFM_Passport);
}

// One-shot: returns the flag and clears it, so a second call without a new reset answers false.
bool tDFMList::ReadResetTripReset() { return std::exchange(trip_reset, false); }

void tDFMList::Single_Change_DFM_Address(long long serial, uint8_t old_address, uint8_t new_address) {
  // Bytes 4 to 8 carry the low 40 bits of the serial, least significant first: 0x0102030405 gives
  // 05 04 03 02 01; byte 9 stays 0.
  uint8_t command[10] = {10, 7, 0, new_address};
  for (int i = 0; i < 5; ++i) command[4 + i] = static_cast<uint8_t>(static_cast<uint64_t>(serial) >> (8 * i));
  command[9] = 0;
  if (!J1939) return;
  // Once to everyone, then to the old address itself.
  J1939->SendBAM(PGN_DFM_Set_Address, sizeof command, command, Set_Address_Priority);
  J1939->SendToAddress(PGN_DFM_Set_Address, sizeof command, command, Set_Address_Priority, old_address,
                       Set_Address_Control);
}

void tDFMList::DFMListValues(nlohmann::json& document) {
  document = nlohmann::json::object();
  for (const auto& dfm : dfm_list) dfm->DFMValues(document[dfm->DFMData.SPN521120_SerialNumber]);
}

tDFM* tDFMList::FindByAddress(uint8_t address) {
  const auto at = std::ranges::find(dfm_list, address, [](const auto& dfm) { return dfm->address; });
  return at != dfm_list.end() ? at->get() : nullptr;
}

tDFM* tDFMList::FindBySerial(long long serial) {
  const auto at = std::ranges::find(dfm_list, serial, [](const auto& dfm) { return dfm->serialnumber; });
  return at != dfm_list.end() ? at->get() : nullptr;
}

void tDFMList::Passport(uint8_t source, const uint8_t* data) {
  const std::string line = PassportText(data, Passport_Line);
  if (line.find("DFM") == std::string::npos) return;
  const std::string serial_text = PassportText(data, Passport_Serial);
  long long serial = 0;
  if (!ParseSerial(serial_text, serial)) {
    PrintLine("N2K:  DFM serial number conversion error - " + serial_text);
    return;
  }
  // A known serial is the same meter, perhaps at a new address after being moved; only its address
  // is updated.
  if (tDFM* known = FindBySerial(serial)) {
    known->address = source;
    return;
  }
  PrintLine("N2K:  New DFM sensor found at address " + std::to_string(source));
  // The factory address counts as a conflict even with no known meter there, so a new meter is
  // always moved off it before it is learnt.
  if (source == DFM_Factory_Address || FindByAddress(source) != nullptr) {
    for (const auto& range : Free_Address_Ranges) {
      // Ranges are inclusive and tried in order: with 112 and 113 already seen, the meter is sent
      // to 114.
      for (int address = range[0]; address <= range[1]; ++address) {
        if (J1939 && J1939->Seen(static_cast<uint8_t>(address))) continue;
        Single_Change_DFM_Address(serial, source, static_cast<uint8_t>(address));
        // Marked at once so a second new meter, arriving before this one reappears, is not given
        // the same address.
        if (J1939) J1939->MarkSeen(static_cast<uint8_t>(address));
        return;  // learnt from its next passport, at the new address
      }
    }
    PrintLine("N2K:  Unable to resolve DFM address conflict at " + std::to_string(source));
    return;
  }

  // Only meters about to be learnt are held back; known serials and moves above are not.
  if (dfm_list.size() >= static_cast<size_t>(Max_DFM_Meters)) {
    static tOccasionalReport full;
    uint32_t since = 0;
    if (full.Count(since)) PrintLine("N2K:  DFM list full - new meters ignored");
    return;
  }
  auto dfm = std::make_unique<tDFM>();
  dfm->address = source;
  dfm->serialnumber = serial;
  tDFMData& d = dfm->DFMData;
  d.SPN521123_Line = line;
  d.SPN521344_Mark = PassportText(data, Passport_Mark);
  d.SPN521345_Model = PassportText(data, Passport_Model);
  d.SPN521120_SerialNumber = serial_text;
  d.SPN521121_FirmwareVersion = PassportText(data, Passport_Firmware);
  // Big-endian: bytes 01 02 03 04 give 0x01020304.
  d.SPN521125_DateOfProduction = static_cast<uint32_t>(data[Passport_Date]) << 24 |
                                 static_cast<uint32_t>(data[Passport_Date + 1]) << 16 |
                                 static_cast<uint32_t>(data[Passport_Date + 2]) << 8 | data[Passport_Date + 3];
  d.SPN521188_S6Address = data[Passport_S6_Address];
  // The first engine naming this serial as supply or return takes the meter, and the search stops
  // there.
  for (const auto& engine : DFMEngineList) {
    if (engine->supply_sn == serial_text) {
      engine->supply_dfm = dfm.get();
      break;
    }
    if (engine->return_sn == serial_text) {
      engine->return_dfm = dfm.get();
      break;
    }
  }
  dfm_list.insert(dfm_list.begin(), std::move(dfm));
}

// ---- handlers ----

bool Handle_DFM_65266(unsigned char source, int len, const unsigned char* data) {
  tDFM* dfm = DFMList ? DFMList->FindByAddress(source) : nullptr;
  // Refused until the source's passport has been learnt; two bytes hold the rate.
  if (dfm == nullptr || len < 2) return false;
  const uint16_t rate = j1939::Get16(data);
  // A raw value Valid16 rejects leaves the last reading to age out, yet the frame still counts as
  // handled.
  if (j1939::Valid16(rate)) dfm->DFMData.SPN183_Fuel_Rate.Set(rate * Fuel_Rate_L_h_Per_Bit);
  return true;
}

bool Handle_DFM_63236(unsigned char source, int len, const unsigned char* data) {
  tDFM* dfm = DFMList ? DFMList->FindByAddress(source) : nullptr;
  if (dfm == nullptr || len < 8) return false;
  const uint32_t seconds = j1939::Get32(data);
  const uint32_t total = j1939::Get32(data + 4);
  if (j1939::Valid32(total)) dfm->DFMData.SPN5054_Total_Fuel.Set(total * Total_Fuel_L_Per_Bit);
  if (j1939::Valid32(seconds)) dfm->DFMData.SPN521171_Seconds_of_Operation.Set(seconds);
  return true;
}

bool Handle_DFM_65226(unsigned char source, int len, const unsigned char* data) {
  tDFM* dfm = DFMList ? DFMList->FindByAddress(source) : nullptr;
  if (dfm == nullptr || len < 6) return false;
  // Only the low five bits of byte 2 form the fault identifier: a raw 0xE3 stores 3.
  if (j1939::Valid8(data[2])) dfm->DFMData.SPN521044_Fault_Identifier.Set(data[2] & 0x1F);
  if (j1939::Valid8(data[5])) dfm->DFMData.SPN1216_Fault_Count.Set(data[5]);
  return true;
}

bool Handle_DFM_62995(unsigned char source, int len, const unsigned char* data) {
  if (!DFMList) return false;
  // Exactly 77 bytes, because Passport reads up to byte 76 with no further check.
  if (len != DFM_Passport_Length) {
    PrintLine("N2K:  Bad DFM passport data (" + std::to_string(len) + ")");
    return false;
  }
  DFMList->Passport(source, data);
  return true;
}
