#pragma once
// One engine as the engine gateways (J1939 and J1587) know it: the values it
// reported, each with its age, and the four engine PGNs that carry them onto
// the primary NMEA 2000 bus. Units are SI: Pa, K, V, rev/min, seconds; the
// fuel rate is kept in litres per hour.

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "engines/boat_data_item.h"
#include "hw/function.h"
#include "n2k/n2k_types.h"

// One diagnostic trouble code.
struct tDTC {
  uint32_t SPN = 0;
  uint8_t FMI = 0;
  uint8_t OC = 0;  // occurrence count
};

struct tEngineData {
  tEngineData();  // marks the static items, which do not age

  tBoatDataItem<int8_t> DTC_count;
  tDTC DTC_data[3];
  tBoatDataItem<int8_t> SPN92_Percent_Load;
  tBoatDataItem<double> SPN94_Fuel_Pressure;
  tBoatDataItem<double> SPN100_Oil_Pressure;
  tBoatDataItem<double> SPN102_Turbo_Boost;
  tBoatDataItem<double> SPN109_Coolant_Pressure;
  tBoatDataItem<double> SPN110_Coolant_Temperature;
  tBoatDataItem<double> SPN127_Transmission_Oil_Pressure;
  tBoatDataItem<double> SPN158_Battery_Voltage;
  tBoatDataItem<double> SPN167_Alternator_Voltage;
  tBoatDataItem<double> SPN168_Electrical_Voltage;
  tBoatDataItem<double> SPN175_Oil_Temperature;
  tBoatDataItem<double> SPN177_Transmission_Oil_Temperature;
  tBoatDataItem<double> SPN183_Fuel_Rate;  // L/h
  tBoatDataItem<double> SPN189_Rated_Speed;
  tBoatDataItem<double> SPN190_Engine_Speed;
  tBoatDataItem<std::string> SPN234_Software_Identification;
  tBoatDataItem<std::string> SPN237_VIN;
  tBoatDataItem<double> SPN247_Total_Hours;  // seconds
  tBoatDataItem<int8_t> SPN513_Percent_Torque;
  tBoatDataItem<tN2kTransmissionGear> SPN523_Transmission_Current_Gear;
};

class tEngine {
 public:
  // Creates the four schedules from the settings under config_base (its
  // PGN127488 ... enable flags and intervals); the base is left set.
  void Initialize(const std::string& config_base);
  // Engine speed seen within the values' life.
  bool Active();
  // Every pass: each PGN that is due, unless the engine is inactive.
  void CheckAll();
  void Process_Dynamic();
  void Process_Static();
  void Process_Transmission();
  // Discrete status 1 of 127489 from the active trouble codes.
  uint16_t N2K_Engine_Status_Flags() const;
  // The values for the command port's engine report.
  void EngineValues(nlohmann::json& document);

  uint8_t instance = 0;
  uint8_t primary_address = 0;
  uint8_t secondary_address = 0;
  tEngineData EngineData;
  std::optional<tPGN> PGN_127488;
  std::optional<tPGN> PGN_127489;
  std::optional<tPGN> PGN_127498;
  std::optional<tPGN> PGN_127493;
};
