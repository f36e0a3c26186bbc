/*
 * Turns each configured engine's DFM meters into fuel-flow and trip-volume readings and sends them
 * as PGNs. Each device's GetReading takes supply minus return through MeterDifference and records
 * the resulting code on the device and the engine. It gives not available unless every meter the
 * engine needs is there and fresh, and GetValue converts litres to cubic metres. The functions
 * scale that value by the engine's calibration factor and send a standard and a proprietary PGN
 * only while the status is good. A trip reset marks the engine and the list, and the trip device
 * takes its new base at its next good reading.
 */
#include "engines/dfm_functions.h"

#include <algorithm>
#include <memory>

#include "core/config.h"
#include "core/console.h"
#include "core/utils.h"
#include "hw/device_manager.h"
#include "hw/function_fields.h"
#include "hw/function_support.h"
#include "n2k/pgn_engine.h"
#include "n2k/pgn_fluid.h"

namespace {

constexpr double Cubic_Metres_Per_Litre = 0.001;
constexpr int Percent_NA = 127;

// Manufacturer code 137 in industry group 4, reserved bits set.
constexpr uint16_t Default_Definer_Code = 0x9889;
constexpr uint16_t Industry_Marine_Reserved = 0x9800;

uint16_t DefinerCode(const char* key) {
  const auto code = static_cast<uint16_t>(Safe_stoul(configuration.GetText(key)));
  // A configured 137 (0x89) gives 0x89 | 0x9800 = 0x9889, the default itself; a result of 0 falls
  // back to the default.
  return code != 0 ? static_cast<uint16_t>(code | Industry_Marine_Reserved) : Default_Definer_Code;
}

// Supply minus return (when the engine has a return meter) of one item of
// the meters; the error code, 0 when both are there and fresh.
uint8_t MeterDifference(tDFMEngine* engine, tBoatDataItem<double> tDFMData::*item, double& difference) {
  // The order of checks decides which code wins: without a supply meter the code is 1 even if the
  // return meter is also missing. Supply 40 L/h and return 28 L/h give 12 L/h.
  difference = 0;
  if (engine == nullptr) return DFM_No_Engine;
  if (engine->supply_dfm == nullptr) return DFM_No_Supply;
  tBoatDataItem<double>& supply = engine->supply_dfm->DFMData.*item;
  if (!supply.Fresh()) return DFM_Supply_Silent;
  difference = supply.value;
  if (!engine->differential) return Device_Status_Good;
  if (engine->return_dfm == nullptr) return DFM_No_Return;
  tBoatDataItem<double>& returned = engine->return_dfm->DFMData.*item;
  if (!returned.Fresh()) return DFM_Return_Silent;
  difference -= returned.value;
  return Device_Status_Good;
}

// The reading of a device of this engine, or not available (0 without an engine).
double Reading(tDevice& device, tDFMEngine* engine, uint8_t code, double value) {
  // Both devices of an engine write error_code, so it holds the code of whichever read last.
  device.last_status = code;
  if (engine != nullptr) engine->error_code = code;
  if (code == DFM_No_Engine) return 0;
  return code == Device_Status_Good ? value : N2kDoubleNA;
}

// NA passes through unscaled so it stays the NA value; 12 L/h becomes 0.012 m3/h.
double CubicMetres(double litres) { return N2kIsNA(litres) ? litres : litres * Cubic_Metres_Per_Litre; }

}  // namespace

double tDFM_Fuel_Flow_Device::GetReading() {
  double rate = 0;
  const uint8_t code = MeterDifference(dfm_engine, &tDFMData::SPN183_Fuel_Rate, rate);
  return Reading(*this, dfm_engine, code, rate);
}

double tDFM_Fuel_Flow_Device::GetValue() { return CubicMetres(GetReading()); }

double tDFM_Trip_Volume_Device::GetReading() {
  double total = 0;
  const uint8_t code = MeterDifference(dfm_engine, &tDFMData::SPN5054_Total_Fuel, total);
  // The reset waits for a good reading, so the base is taken from every needed meter's total at
  // once; until then the old base applies.
  if (code == Device_Status_Good && dfm_engine->trip_reset_pending) {
    dfm_engine->trip_base = total;
    dfm_engine->trip_reset_pending = false;
  }
  // A total of 1500 L over a base of 1420 L gives 80 L; a total below the base gives 0.
  const double trip = code == Device_Status_Good ? std::max(0.0, total - dfm_engine->trip_base) : 0;
  return Reading(*this, dfm_engine, code, trip);
}

double tDFM_Trip_Volume_Device::GetValue() { return CubicMetres(GetReading()); }

// instance and cfactor are copied once, so later changes to the engine do not reach the function.
tDFM_Engine_Function::tDFM_Engine_Function(tDFMEngine* engine, const char* definer_code_key)
    : dfm_engine(engine),
      instance(engine->instance),
      cfactor(engine->cfactor),
      mfg_definercode(DefinerCode(definer_code_key)) {}

tDFM_Fuel_Flow_Function::tDFM_Fuel_Flow_Function(tDFMEngine* engine)
    : tDFM_Engine_Function(engine, "ZEL/PGN065286_mfgcode"), PGN_127489(127489), PGN_65286(65286) {
  PrintLine("N2K:  DFM Calibration factor is " + std::to_string(cfactor) + " for instance " + std::to_string(instance));
}

void tDFM_Fuel_Flow_Function::SendPGNs(double value, uint8_t status) {
  if (status != Device_Status_Good) return;
  // 0.012 m3/h with a factor of 1.02 is sent as 0.01224 m3/h.
  const double rate = value * cfactor;  // m3/h
  SendWhenDue(PGN_127489, rate, status, [&](tN2kMsg& msg) {
    ZEL_SetN2kPGN127489(msg, instance, N2kDoubleNA, N2kDoubleNA, N2kDoubleNA, N2kDoubleNA,
                        N2kFieldValue(rate, Fuel_Rate_S16), N2kDoubleNA, N2kDoubleNA, N2kDoubleNA, 0, Percent_NA,
                        Percent_NA);
  });
  SendWhenDue(PGN_65286, rate, status, [&](tN2kMsg& msg) {
    ZEL_SetN2kPGN65286_Maretron(msg, mfg_definercode, PGN_65286.Next_SID(), instance, N2kft_Fuel,
                                N2kFieldValue(rate, Maretron_Flow_S24));
  });
}

tDFM_Trip_Volume_Function::tDFM_Trip_Volume_Function(tDFMEngine* engine, tDFMList* list)
    : tDFM_Engine_Function(engine, "ZEL/PGN065287_mfgcode"), dfm_list(list), PGN_127497(127497), PGN_65287(65287) {
  // Registered for the object's lifetime and removed in the destructor, since the device manager
  // holds the responder's address.
  DeviceManager.AddResponder(&responder_);
}

tDFM_Trip_Volume_Function::~tDFM_Trip_Volume_Function() { DeviceManager.RemoveResponder(&responder_); }

void tDFM_Trip_Volume_Function::ResetTrip() {
  // Both flags are needed: the device's next good reading consumes trip_reset_pending, and
  // ReadResetTripReset consumes trip_reset.
  dfm_engine->trip_reset_pending = true;
  dfm_list->trip_reset = true;
}

void tDFM_Trip_Volume_Function::SendPGNs(double value, uint8_t status) {
  if (status != Device_Status_Good) return;
  const double trip = value * cfactor;  // m3
  SendWhenDue(PGN_127497, trip, status, [&](tN2kMsg& msg) {
    ZEL_SetN2kPGN127497(msg, instance, N2kFieldValue(trip, Trip_Fuel_U16), N2kDoubleNA, N2kDoubleNA, N2kDoubleNA);
  });
  SendWhenDue(PGN_65287, trip, status, [&](tN2kMsg& msg) {
    ZEL_SetN2kPGN65287_Maretron(msg, mfg_definercode, No_SID, instance, N2kft_Fuel,
                                N2kFieldValue(trip, Maretron_Volume_S24));
  });
}

void AddDFMDevicePairs(tDFMEngine& engine, tDFMList& list, const std::string& config_base) {
  // Set before the functions are built, since they read their schedules under the current
  // configuration base.
  SetConfigBase(config_base);
  DeviceManager.AddDeviceFunction(tslotmap_entry{}, ft_DFM_flow, std::make_unique<tDFM_Fuel_Flow_Device>(&engine),
                                  std::make_unique<tDFM_Fuel_Flow_Function>(&engine));
  DeviceManager.AddDeviceFunction(tslotmap_entry{}, ft_DFM_volume, std::make_unique<tDFM_Trip_Volume_Device>(&engine),
                                  std::make_unique<tDFM_Trip_Volume_Function>(&engine, &list));
}
