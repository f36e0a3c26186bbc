/*
 * Turns the values stored in an engine's tEngineData into four NMEA 2000 engine PGNs and into the
 * command port's JSON engine report. CheckAll sends nothing while engine speed is stale; otherwise
 * it tries 127488, 127489, 127493 and 127498 in that order, each only when its PGN is due and at
 * least one of its fields is fresh. Each field passes through its tN2kFieldRange, so a stale or
 * out-of-range value is sent as not available. Active trouble codes are folded into discrete
 * status flags through Status_Rules. Initialize must run first, since until then the optional PGNs
 * are empty and nothing is sent.
 */
#include "engines/engine_model.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

#include "bridge/dispatch.h"
#include "core/config.h"
#include "core/utils.h"
#include "n2k/n2k_field_range.h"
#include "n2k/pgn_engine.h"

namespace {

// The engine PGNs' fields, as their encoders write them.
constexpr tN2kFieldRange Speed_S16{16, true, 0.25};                 // rev/min: 127488
constexpr tN2kFieldRange Rated_Speed_U16{16, false, 0.25};          // rev/min: 127498
constexpr tN2kFieldRange Pressure_hPa_U16{16, false, 100};          // Pa: boost, oil, coolant
constexpr tN2kFieldRange Pressure_kPa_U16{16, false, 1000};         // Pa: fuel
constexpr tN2kFieldRange Oil_Temperature_U16{16, false, 0.1};       // K
constexpr tN2kFieldRange Coolant_Temperature_U16{16, false, 0.01};  // K
constexpr tN2kFieldRange Voltage_S16{16, true, 0.01};               // V
constexpr tN2kFieldRange Fuel_Rate_S16{16, true, 1e-4};             // m3/h
constexpr tN2kFieldRange Hours_U32{32, false, 1};                   // s
constexpr tN2kFieldRange Percent_S8{8, true, 1};                    // %

constexpr double Cubic_Metres_Per_Litre = 0.001;
constexpr int Percent_NA = N2kInt8NA;

double Field(tBoatDataItem<double>& item, tN2kFieldRange field) {
  return item.Fresh() ? N2kFieldValue(item.value, field) : N2kDoubleNA;
}

// Stale or beyond what the byte carries: not available, never a wrapped -1 %.
int PercentField(tBoatDataItem<int8_t>& item) {
  if (!item.Fresh()) return Percent_NA;
  const double value = N2kFieldValue(item.value, Percent_S8);
  // The range check uses the converted value, but the raw int8 is returned: 100 % passes as 100,
  // while a value outside Percent_S8's range gives Percent_NA.
  return N2kIsNA(value) ? Percent_NA : item.value;
}

template <typename tBuild>
void SendIfDue(std::optional<tPGN>& pgn, bool any_valid, tBuild&& build) {
  // Nothing is sent before Initialize has created the PGN, while its Check() is false, or when no
  // field is fresh.
  if (!pgn || !pgn->Check() || !any_valid) return;
  tN2kMsg msg;
  build(msg);
  ProcessN2k(msg);
}

// Which trouble codes raise which bit of discrete status 1. A failure mode
// says which side of its range a value left: FMI 0 and 16 above, 1 and 18
// below; 31 ("condition exists") is how switches such as water in fuel report.
enum class tSide : uint8_t { high, low };

// One rule: a trouble code on spn whose FMI lies on side raises flag.
struct tStatusRule {
  uint32_t spn;
  tSide side;
  uint16_t flag;
};

constexpr uint16_t Over_Temperature = 0x0002;
constexpr uint16_t Low_Oil_Pressure = 0x0004;
constexpr uint16_t Low_Oil_Level = 0x0008;
constexpr uint16_t Low_Fuel_Pressure = 0x0010;
constexpr uint16_t Low_System_Voltage = 0x0020;
constexpr uint16_t Low_Coolant_Level = 0x0040;
constexpr uint16_t Water_In_Fuel = 0x0100;
constexpr uint16_t High_Boost_Pressure = 0x0800;
constexpr uint16_t Rev_Limit_Exceeded = 0x1000;

// Several SPNs can raise one flag: coolant, oil or transmission oil temperature running high each
// set Over_Temperature.
constexpr tStatusRule Status_Rules[] = {
    {110, tSide::high, Over_Temperature},     // coolant temperature
    {175, tSide::high, Over_Temperature},     // oil temperature
    {177, tSide::high, Over_Temperature},     // transmission oil temperature
    {100, tSide::low, Low_Oil_Pressure},      // oil pressure
    {127, tSide::low, Low_Oil_Pressure},      // transmission oil pressure
    {98, tSide::low, Low_Oil_Level},          // oil level
    {94, tSide::low, Low_Fuel_Pressure},      // fuel delivery pressure
    {158, tSide::low, Low_System_Voltage},    // battery potential, switched
    {168, tSide::low, Low_System_Voltage},    // battery potential, power input
    {111, tSide::low, Low_Coolant_Level},     // coolant level
    {97, tSide::high, Water_In_Fuel},         // water in fuel indicator
    {102, tSide::high, High_Boost_Pressure},  // boost pressure
    {190, tSide::high, Rev_Limit_Exceeded},   // engine speed
};

bool OnSide(uint8_t fmi, tSide side) {
  if (side == tSide::high) return fmi == 0 || fmi == 16 || fmi == 31;
  return fmi == 1 || fmi == 18;
}

constexpr double Kelvin_Offset = 273.15;
constexpr double Pa_Per_kPa = 1000;
constexpr double Seconds_Per_Hour = 3600;

const char* GearName(tN2kTransmissionGear gear) {
  switch (gear) {
    case N2kTG_Forward:
      return "forward";
    case N2kTG_Neutral:
      return "neutral";
    case N2kTG_Reverse:
      return "reverse";
    default:
      return "unknown";
  }
}

}  // namespace

tEngineData::tEngineData() {
  // Identification and ratings are asked for once and stay as they were told.
  SPN189_Rated_Speed.ages = false;
  SPN234_Software_Identification.ages = false;
  SPN237_VIN.ages = false;
}

void tEngine::Initialize(const std::string& config_base) {
  // Set first, so the PGNs emplaced next are created under this engine's base.
  SetConfigBase(config_base);
  PGN_127488.emplace(127488);
  PGN_127489.emplace(127489);
  PGN_127493.emplace(127493);
  PGN_127498.emplace(127498);
}

// An engine counts as running only while its speed is fresh; other fresh values do not make it
// active.
bool tEngine::Active() { return EngineData.SPN190_Engine_Speed.Fresh(); }

void tEngine::CheckAll() {
  // While the engine is inactive nothing is sent for it, not even identification that is still
  // valid.
  if (!Active()) return;
  tEngineData& d = EngineData;
  // Sent when speed or boost is fresh; the stale one goes out as not available.
  SendIfDue(PGN_127488, d.SPN190_Engine_Speed.Fresh() || d.SPN102_Turbo_Boost.Fresh(), [&](tN2kMsg& msg) {
    ZEL_SetN2kPGN127488(msg, instance, Field(d.SPN190_Engine_Speed, Speed_S16),
                        Field(d.SPN102_Turbo_Boost, Pressure_hPa_U16), N2kInt8NA);
  });
  Process_Dynamic();
  Process_Transmission();
  Process_Static();
}

void tEngine::Process_Dynamic() {
  tEngineData& d = EngineData;
  // Fresh() on every item first: each refreshes its own validity.
  const std::array fresh = {d.SPN92_Percent_Load.Fresh(),
                            d.SPN513_Percent_Torque.Fresh(),
                            d.SPN100_Oil_Pressure.Fresh(),
                            d.SPN175_Oil_Temperature.Fresh(),
                            d.SPN110_Coolant_Temperature.Fresh(),
                            d.SPN168_Electrical_Voltage.Fresh(),
                            d.SPN183_Fuel_Rate.Fresh(),
                            d.SPN247_Total_Hours.Fresh(),
                            d.SPN109_Coolant_Pressure.Fresh(),
                            d.SPN94_Fuel_Pressure.Fresh(),
                            d.DTC_count.Fresh()};
  // One fresh item is enough to send the whole message, with the others as not available.
  const bool any_valid = std::ranges::find(fresh, true) != fresh.end();
  SendIfDue(PGN_127489, any_valid, [&](tN2kMsg& msg) {
    // Litres per hour to cubic metres per hour: 12 L/h is sent as 0.012 m3/h.
    const double rate = d.SPN183_Fuel_Rate.Fresh() ? d.SPN183_Fuel_Rate.value * Cubic_Metres_Per_Litre : N2kDoubleNA;
    // Status flags are built only while the trouble-code count is fresh; otherwise 0 is sent.
    ZEL_SetN2kPGN127489(msg, instance, Field(d.SPN100_Oil_Pressure, Pressure_hPa_U16),
                        Field(d.SPN175_Oil_Temperature, Oil_Temperature_U16),
                        Field(d.SPN110_Coolant_Temperature, Coolant_Temperature_U16),
                        Field(d.SPN168_Electrical_Voltage, Voltage_S16), N2kFieldValue(rate, Fuel_Rate_S16),
                        Field(d.SPN247_Total_Hours, Hours_U32), Field(d.SPN109_Coolant_Pressure, Pressure_hPa_U16),
                        Field(d.SPN94_Fuel_Pressure, Pressure_kPa_U16),
                        d.DTC_count.Fresh() ? N2K_Engine_Status_Flags() : 0, PercentField(d.SPN92_Percent_Load),
                        PercentField(d.SPN513_Percent_Torque));
  });
}

void tEngine::Process_Transmission() {
  tEngineData& d = EngineData;
  const bool any_valid = d.SPN523_Transmission_Current_Gear.Fresh() || d.SPN127_Transmission_Oil_Pressure.Fresh() ||
                         d.SPN177_Transmission_Oil_Temperature.Fresh();
  SendIfDue(PGN_127493, any_valid, [&](tN2kMsg& msg) {
    // A stale gear is sent as N2kTG_Unknown.
    ZEL_SetN2kPGN127493(msg, instance, d.SPN523_Transmission_Current_Gear.ValueOr(N2kTG_Unknown),
                        Field(d.SPN127_Transmission_Oil_Pressure, Pressure_hPa_U16),
                        Field(d.SPN177_Transmission_Oil_Temperature, Oil_Temperature_U16), 0);
  });
}

void tEngine::Process_Static() {
  tEngineData& d = EngineData;
  // Read in place: this runs every pass, and a VIN is too long to copy without allocating.
  const char* vin = d.SPN237_VIN.Fresh() ? d.SPN237_VIN.value.c_str() : "";
  const char* software = d.SPN234_Software_Identification.Fresh() ? d.SPN234_Software_Identification.value.c_str() : "";
  // An empty text counts as absent, so a VIN reported empty does not by itself send 127498.
  const bool any_valid = *vin != '\0' || *software != '\0' || d.SPN189_Rated_Speed.Fresh();
  SendIfDue(PGN_127498, any_valid, [&](tN2kMsg& msg) {
    ZEL_SetN2kPGN127498(msg, instance, Field(d.SPN189_Rated_Speed, Rated_Speed_U16), vin, software);
  });
}

uint16_t tEngine::N2K_Engine_Status_Flags() const {
  uint16_t flags = 0;
  // DTC_count is read without Fresh() because Process_Dynamic checks it first; the count is
  // clamped between 0 and DTC_data's size, so a larger count reads only the codes the array holds.
  const int count = std::clamp<int>(EngineData.DTC_count.value, 0, static_cast<int>(std::size(EngineData.DTC_data)));
  for (int i = 0; i < count; ++i) {
    const tDTC& code = EngineData.DTC_data[i];
    for (const tStatusRule& rule : Status_Rules) {
      // SPN 100 with FMI 1 sets 0x0004 and SPN 110 with FMI 16 sets 0x0002, together 0x0006.
      if (rule.spn == code.SPN && OnSide(code.FMI, rule.side)) flags |= rule.flag;
    }
  }
  return flags;
}

void tEngine::EngineValues(nlohmann::json& document) {
  tEngineData& d = EngineData;
  // Rebuilt from empty each time, so values gone stale drop out.
  document = nlohmann::json::object();
  document["instance"] = std::to_string(instance);
  document["active"] = Active() ? "True" : "False";
  // Only fresh items appear, as item × scale + offset.
  const auto put = [&](const char* key, tBoatDataItem<double>& item, double scale, double offset = 0) {
    if (item.Fresh()) document[key] = FixedText(item.value * scale + offset);
  };
  put("speed_rpm", d.SPN190_Engine_Speed, 1);
  // Pa to kPa: 250000 Pa reads 250.
  put("boost_kPa", d.SPN102_Turbo_Boost, 1 / Pa_Per_kPa);
  put("oil_pressure_kPa", d.SPN100_Oil_Pressure, 1 / Pa_Per_kPa);
  // Kelvin to Celsius: 363.15 K reads 90.
  put("oil_temperature_C", d.SPN175_Oil_Temperature, 1, -Kelvin_Offset);
  put("coolant_temperature_C", d.SPN110_Coolant_Temperature, 1, -Kelvin_Offset);
  put("coolant_pressure_kPa", d.SPN109_Coolant_Pressure, 1 / Pa_Per_kPa);
  put("fuel_pressure_kPa", d.SPN94_Fuel_Pressure, 1 / Pa_Per_kPa);
  put("fuel_rate_Lph", d.SPN183_Fuel_Rate, 1);
  // Seconds to hours: 7200 s reads 2.
  put("hours", d.SPN247_Total_Hours, 1 / Seconds_Per_Hour);
  put("battery_V", d.SPN158_Battery_Voltage, 1);
  put("alternator_V", d.SPN167_Alternator_Voltage, 1);
  put("electrical_V", d.SPN168_Electrical_Voltage, 1);
  put("rated_speed_rpm", d.SPN189_Rated_Speed, 1);
  put("transmission_oil_pressure_kPa", d.SPN127_Transmission_Oil_Pressure, 1 / Pa_Per_kPa);
  put("transmission_oil_temperature_C", d.SPN177_Transmission_Oil_Temperature, 1, -Kelvin_Offset);
  if (d.SPN92_Percent_Load.Fresh()) document["load_percent"] = FixedText(d.SPN92_Percent_Load.value);
  if (d.SPN513_Percent_Torque.Fresh()) document["torque_percent"] = FixedText(d.SPN513_Percent_Torque.value);
  if (d.SPN523_Transmission_Current_Gear.Fresh()) document["gear"] = GearName(d.SPN523_Transmission_Current_Gear.value);
  if (d.SPN237_VIN.Fresh()) document["vin"] = d.SPN237_VIN.value;
  if (d.SPN234_Software_Identification.Fresh()) document["software_id"] = d.SPN234_Software_Identification.value;
  // "dtc" is always present; it is an empty array while the count is stale.
  nlohmann::json codes = nlohmann::json::array();
  if (d.DTC_count.Fresh()) {
    const int count = std::clamp<int>(d.DTC_count.value, 0, static_cast<int>(std::size(d.DTC_data)));
    for (int i = 0; i < count; ++i) {
      const tDTC& code = d.DTC_data[i];
      codes.push_back(
          {{"spn", std::to_string(code.SPN)}, {"fmi", std::to_string(code.FMI)}, {"oc", std::to_string(code.OC)}});
    }
  }
  document["dtc"] = std::move(codes);
}
