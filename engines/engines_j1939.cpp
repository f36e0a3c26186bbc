#include "engines/engines_j1939.h"

#include <algorithm>
#include <climits>
#include <span>
#include <string_view>

#include "core/config.h"
#include "core/console.h"
#include "core/utils.h"
#include "engines/j1939_link.h"
#include "engines/j1939_raw.h"

std::unique_ptr<tEngines_J1939> Engines_J1939;

namespace {

// Degrees Celsius on the J1939 scales to kelvin: coolant counts from -40 °C,
// the fine temperatures (0.03125 °C a step) from -273 °C.
constexpr double Coolant_Offset_K = 273.15 - 40;
constexpr double Fine_Temperature_Offset_K = 273.15 - 273;
constexpr double Fine_Temperature_K_Per_Bit = 0.03125;
constexpr double Speed_Rpm_Per_Bit = 0.125;
constexpr double Volts_Per_Bit = 0.05;
constexpr double Fuel_Rate_Lph_Per_Bit = 0.05;
constexpr double Hours_Seconds_Per_Bit = 0.05 * 3600;
constexpr int Torque_Offset = -125;

// One value of a parameter group: its place, width and scale into the model.
struct tField {
  int at;
  int size;  // 1, 2 or 4 bytes
  tBoatDataItem<double> tEngineData::*item;
  double scale;
  double offset = 0;
};

// Only bytes within the delivered length are read; every reserved raw value
// (error, not available) leaves the item as it was.
void Store(tEngineData& data, int len, const unsigned char* bytes, std::span<const tField> fields) {
  for (const tField& field : fields) {
    if (field.at + field.size > len) continue;
    const unsigned char* at = bytes + field.at;
    uint32_t raw = 0;
    bool valid = false;
    switch (field.size) {
      case 1:
        raw = at[0];
        valid = j1939::Valid8(at[0]);
        break;
      case 2:
        raw = j1939::Get16(at);
        valid = j1939::Valid16(static_cast<uint16_t>(raw));
        break;
      default:
        raw = j1939::Get32(at);
        valid = j1939::Valid32(raw);
        break;
    }
    if (valid) (data.*field.item).Set(raw * field.scale + field.offset);
  }
}

// The raw byte when it is a measurement and the index is within the length.
bool Byte(int len, const unsigned char* bytes, int at, uint8_t& raw) {
  if (at >= len || !j1939::Valid8(bytes[at])) return false;
  raw = bytes[at];
  return true;
}

tEngineData* DataOf(unsigned char source) {
  tEngine* engine = Engines_J1939 ? Engines_J1939->EngineOf(source) : nullptr;
  return engine != nullptr ? &engine->EngineData : nullptr;
}

// The handler of a parameter group that is nothing but its fields.
template <const auto& fields>
bool FieldHandler(unsigned char source, int len, const unsigned char* bytes) {
  tEngineData* data = DataOf(source);
  if (data == nullptr) return false;
  Store(*data, len, bytes, fields);
  return true;
}

constexpr tField Fields_61444[] = {{3, 2, &tEngineData::SPN190_Engine_Speed, Speed_Rpm_Per_Bit}};
constexpr tField Fields_65214[] = {{2, 2, &tEngineData::SPN189_Rated_Speed, Speed_Rpm_Per_Bit}};
constexpr tField Fields_65253[] = {{0, 4, &tEngineData::SPN247_Total_Hours, Hours_Seconds_Per_Bit}};
constexpr tField Fields_65262[] = {
    {0, 1, &tEngineData::SPN110_Coolant_Temperature, 1, Coolant_Offset_K},
    {2, 2, &tEngineData::SPN175_Oil_Temperature, Fine_Temperature_K_Per_Bit, Fine_Temperature_Offset_K}};
constexpr tField Fields_65263[] = {{0, 1, &tEngineData::SPN94_Fuel_Pressure, 4000},
                                   {3, 1, &tEngineData::SPN100_Oil_Pressure, 4000},
                                   {6, 1, &tEngineData::SPN109_Coolant_Pressure, 2000}};
constexpr tField Fields_65266[] = {{0, 2, &tEngineData::SPN183_Fuel_Rate, Fuel_Rate_Lph_Per_Bit}};
constexpr tField Fields_65270[] = {{1, 1, &tEngineData::SPN102_Turbo_Boost, 2000}};
constexpr tField Fields_65271[] = {{2, 2, &tEngineData::SPN167_Alternator_Voltage, Volts_Per_Bit},
                                   {4, 2, &tEngineData::SPN168_Electrical_Voltage, Volts_Per_Bit},
                                   {6, 2, &tEngineData::SPN158_Battery_Voltage, Volts_Per_Bit}};
constexpr tField Fields_65272[] = {
    {3, 1, &tEngineData::SPN127_Transmission_Oil_Pressure, 16000},
    {4, 2, &tEngineData::SPN177_Transmission_Oil_Temperature, Fine_Temperature_K_Per_Bit, Fine_Temperature_Offset_K}};

// The current gear counts from 125 (neutral): above are forward gears, below
// reverse ones; 251 is park, which drives neither way.
constexpr uint8_t Gear_Neutral = 125;
constexpr uint8_t Gear_Park = 251;

// DM1: two lamp bytes, then four bytes per code: SPN (low, middle, and the
// top three bits beside the FMI), then the occurrence count.
constexpr int DM1_Codes_Offset = 2;
constexpr int DM1_Code_Size = 4;
constexpr int Single_Frame_Length = 8;
constexpr uint8_t DM1_No_Code_Lamps = 3;

uint32_t DTC_SPN(uint8_t version, uint8_t a, uint8_t b, uint8_t c) {
  switch (version) {
    case 1:
      return b * 8u + a * 2048u + (c >> 5);
    case 2:
      return (((a + b * 256u) << 3) & 0x7FFFF) + (c >> 5);
    default:
      return a + b * 256u + (c >> 5) * 65536u;
  }
}

constexpr long Request_VIN = 65260;
constexpr long Request_Hours = 65253;
constexpr long Request_Rated_Speed = 65214;
constexpr long Request_Software = 65242;
constexpr long Clear_Active_Codes = 65235;
constexpr int Request_Items = 4;

// What item (1-4) of the round robin asks for, or 0 when the engine told it already.
long RequestFor(tEngine& engine, int item) {
  tEngineData& d = engine.EngineData;
  switch (item) {
    case 1:
      return d.SPN237_VIN.Fresh() ? 0 : Request_VIN;
    case 2:
      return d.SPN247_Total_Hours.Fresh() ? 0 : Request_Hours;
    case 3:
      return d.SPN189_Rated_Speed.Fresh() ? 0 : Request_Rated_Speed;
    default:
      return d.SPN234_Software_Identification.Fresh() ? 0 : Request_Software;
  }
}

constexpr int Highest_Address = 253;

// An address or instance key; absent gives the default, a value that is no
// address a console line and the default.
uint8_t AddressSetting(const std::string& key, uint8_t default_value) {
  const std::string text(Trimmed(configuration.GetText(key)));
  if (text.empty()) return default_value;
  const int value = Safe_stoi(text);
  if (value < 0 || value > Highest_Address) {
    PrintLine("N2K:  " + key + " = " + text + " is no J1939 address, using " + std::to_string(default_value));
    return default_value;
  }
  return static_cast<uint8_t>(value);
}

}  // namespace

tEngines_J1939::tEngines_J1939() {
  PrintLine("N2K:  Intializing J1939 Engine Gateway");
  const int version = configuration.GetInt("ZEL/j1939/DTC_version", 0);
  DTC_version = version == 1 || version == 2 ? static_cast<uint8_t>(version) : 4;
  query_static_enabled = configuration.GetText("ZEL/j1939/query") != "Disable";
  const std::string count(Trimmed(configuration.GetText("ZEL/j1939/enginecount")));
  auto_configure_engines = count.empty() || count == "auto";
  if (auto_configure_engines) {
    // Both records ready with their instances; an engine counts once found.
    for (int i = 0; i < max_engines; ++i) PrepareEngine(i, "ZEL/j1939/Engine" + std::to_string(i + 1));
  } else {
    // One more than fits says so on the console.
    const int wanted = std::min(Safe_stoi(count), max_engines + 1);
    for (int i = 1; i <= wanted; ++i) AddEngine("ZEL/j1939/Engine" + std::to_string(i));
  }
  Register_J1939_Handlers();
}

void tEngines_J1939::PrepareEngine(int index, const std::string& path) {
  tEngine& engine = Engines[index];
  engine.Initialize(path);
  // J1939 gives engine n the address n - 1; a single address serves as both.
  engine.primary_address = AddressSetting(path + "/primary_address", static_cast<uint8_t>(index));
  engine.secondary_address = AddressSetting(path + "/secondary_address", engine.primary_address);
  engine.instance = AddressSetting(path + "/instance", static_cast<uint8_t>(index));
}

void tEngines_J1939::AddEngine(const std::string& path) {
  if (n_engines >= max_engines) {
    PrintLine("N2K:  Attempt to add too many J1939 engine records");
    return;
  }
  PrepareEngine(n_engines, path);
  ++n_engines;
}

void tEngines_J1939::Register_J1939_Handlers() {
  if (!J1939) return;
  J1939->RegisterHandler(61443, Handle_J1939_61443);
  J1939->RegisterHandler(61444, Handle_J1939_61444);
  J1939->RegisterHandler(61445, Handle_J1939_61445);
  J1939->RegisterHandler(65214, Handle_J1939_65214);
  J1939->RegisterHandler(65242, Handle_J1939_65242);
  J1939->RegisterHandler(65253, Handle_J1939_65253);
  J1939->RegisterHandler(65260, Handle_J1939_65260);
  J1939->RegisterHandler(65262, Handle_J1939_65262);
  J1939->RegisterHandler(65263, Handle_J1939_65263);
  J1939->RegisterHandler(65266, Handle_J1939_65266);
  J1939->RegisterHandler(65270, Handle_J1939_65270);
  J1939->RegisterHandler(65271, Handle_J1939_65271);
  J1939->RegisterHandler(65272, Handle_J1939_65272);
  J1939->RegisterHandler(65226, Handle_J1939_65226);
  // Sent by engines, of no use here.
  for (const long pgn : {65132, 65265, 65269, 65248, 65257, 65276, 65267}) {
    J1939->RegisterHandler(pgn, Null_J1939_Handler);
  }
}

tEngine* tEngines_J1939::EngineOf(uint8_t source) {
  for (int i = 0; i < n_engines; ++i) {
    tEngine& engine = Engines[i];
    if (source == engine.primary_address || source == engine.secondary_address) return &engine;
  }
  return nullptr;
}

void tEngines_J1939::CheckAutoConfiguration() {
  if (!auto_configure_engines || n_engines >= max_engines) return;
  for (int address = 0; address < static_cast<int>(std::size(detected_engines)); ++address) {
    if (!detected_engines[address] || EngineOf(static_cast<uint8_t>(address)) != nullptr) continue;
    PrintLine("N2K:  J1939 AutoConfiguration - New engine at " + std::to_string(address));
    tEngine& engine = Engines[n_engines];
    engine.primary_address = engine.secondary_address = static_cast<uint8_t>(address);
    ++n_engines;
    return;
  }
}

void tEngines_J1939::RequestData() {
  if (!J1939 || !J1939->IsOpen() || !J1939->AddressClaimed() || n_engines < 1 || !query_static_enabled) return;
  if (RE_engine >= n_engines) RE_engine = 0;
  tEngine& engine = Engines[RE_engine];
  while (RE_dataitem <= Request_Items) {
    const long pgn = RequestFor(engine, RE_dataitem++);
    if (pgn != 0) {
      J1939->Request_Data_Transfer(engine.primary_address, pgn);
      break;
    }
  }
  if (RE_dataitem > Request_Items) {
    RE_dataitem = 1;
    RE_engine = (RE_engine + 1) % n_engines;
  }
}

void tEngines_J1939::SendPGNs() {
  for (int i = 0; i < n_engines; ++i) Engines[i].CheckAll();
}

bool tEngines_J1939::ClearDTC(int engine) {
  if (engine < 0 || engine >= n_engines) return false;
  if (J1939 && J1939->IsOpen()) J1939->Request_Data_Transfer(Engines[engine].primary_address, Clear_Active_Codes);
  return true;
}

bool Handle_J1939_61443(unsigned char source, int len, const unsigned char* data) {
  tEngineData* d = DataOf(source);
  if (d == nullptr) return false;
  uint8_t load = 0;
  // Up to 250 %; the model's byte keeps what 127489 can carry and more.
  if (Byte(len, data, 2, load)) d->SPN92_Percent_Load.Set(static_cast<int8_t>(std::min<int>(load, INT8_MAX)));
  return true;
}

bool Handle_J1939_61444(unsigned char source, int len, const unsigned char* data) {
  tEngineData* d = DataOf(source);
  if (d == nullptr) {
    // 254 and 255 are no node's own address.
    if (Engines_J1939 && source <= Highest_Address) Engines_J1939->detected_engines[source] = true;
    return false;
  }
  uint8_t torque = 0;
  if (Byte(len, data, 2, torque)) d->SPN513_Percent_Torque.Set(static_cast<int8_t>(torque + Torque_Offset));
  Store(*d, len, data, Fields_61444);
  return true;
}

bool Handle_J1939_61445(unsigned char source, int len, const unsigned char* data) {
  tEngineData* d = DataOf(source);
  if (d == nullptr) return false;
  if (len > 3 && data[3] <= Gear_Park) {
    const uint8_t raw = data[3];
    const tN2kTransmissionGear gear = raw == Gear_Neutral || raw == Gear_Park ? N2kTG_Neutral
                                      : raw > Gear_Neutral                    ? N2kTG_Forward
                                                                              : N2kTG_Reverse;
    d->SPN523_Transmission_Current_Gear.Set(gear);
  }
  return true;
}

bool Handle_J1939_65226(unsigned char source, int len, const unsigned char* data) {
  tEngineData* d = DataOf(source);
  if (d == nullptr) return false;
  // Too short for one code: a broken frame, not news that the codes are gone.
  if (len < DM1_Codes_Offset + DM1_Code_Size) return true;
  const uint8_t version = Engines_J1939->DTC_version;
  int in_message = (len - DM1_Codes_Offset) / DM1_Code_Size;
  if (len <= Single_Frame_Length && data[0] == DM1_No_Code_Lamps) in_message = 0;
  in_message = std::min(in_message, static_cast<int>(std::size(d->DTC_data)));
  int count = 0;
  for (int i = 0; i < in_message; ++i) {
    const unsigned char* code = data + DM1_Codes_Offset + i * DM1_Code_Size;
    // All zeros is how a DM1 says it has no active code.
    if (code[0] == 0 && code[1] == 0 && code[2] == 0) continue;
    d->DTC_data[count++] = {DTC_SPN(version, code[0], code[1], code[2]), static_cast<uint8_t>(code[2] & 0x1F),
                            static_cast<uint8_t>(code[3] & 0x7F)};
  }
  d->DTC_count.Set(static_cast<int8_t>(count));
  return true;
}

bool Handle_J1939_65242(unsigned char source, int len, const unsigned char* data) {
  tEngineData* d = DataOf(source);
  if (d == nullptr) return false;
  constexpr size_t Shown_Bytes = 5;
  if (len > 0) d->SPN234_Software_Identification.Set(MakeLongHex(data, static_cast<size_t>(len), Shown_Bytes, ""));
  return true;
}

bool Handle_J1939_65260(unsigned char source, int len, const unsigned char* data) {
  tEngineData* d = DataOf(source);
  if (d == nullptr) return false;
  // The VIN ends at its '*' delimiter, or where a single frame's padding starts.
  const std::string_view bytes(reinterpret_cast<const char*>(data), static_cast<size_t>(std::max(len, 0)));
  const std::string_view vin = bytes.substr(0, bytes.find_first_of(std::string_view("*\0\xFF", 3)));
  if (!vin.empty()) d->SPN237_VIN.Set(std::string(vin));
  return true;
}

const tJ1939Handler Handle_J1939_65214 = FieldHandler<Fields_65214>;
const tJ1939Handler Handle_J1939_65253 = FieldHandler<Fields_65253>;
const tJ1939Handler Handle_J1939_65262 = FieldHandler<Fields_65262>;
const tJ1939Handler Handle_J1939_65263 = FieldHandler<Fields_65263>;
const tJ1939Handler Handle_J1939_65266 = FieldHandler<Fields_65266>;
const tJ1939Handler Handle_J1939_65270 = FieldHandler<Fields_65270>;
const tJ1939Handler Handle_J1939_65271 = FieldHandler<Fields_65271>;
const tJ1939Handler Handle_J1939_65272 = FieldHandler<Fields_65272>;

bool Null_J1939_Handler(unsigned char, int, const unsigned char*) { return true; }
