#pragma once
// KBM battery monitors on the J1939 link: each sensor is known by its serial
// number, kept inside the sensors' address range, matched to one of the
// configured batteries, and sent on the primary bus as the battery PGNs
// 127506, 127508 and 127513. Service-loop thread only.

#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <vector>

#include "engines/boat_data_item.h"
#include "hw/function.h"
#include "n2k/n2k_msg.h"
#include "n2k/n2k_types.h"

constexpr int max_kbm_count = 10;  // configured batteries KBM0 ... KBM9
constexpr uint8_t KBM_default_address = 141;
constexpr uint8_t KBM_start_address_range = 142;
constexpr uint8_t KBM_end_address_range = 150;

// The sensors' parameter groups.
constexpr long KBM_PGN_Firmware_Load = 64000;
constexpr long KBM_PGN_Address_Command = 64002;
constexpr long KBM_PGN_Status = 64003;
constexpr long KBM_PGN_Command_Result = 64064;
constexpr long KBM_PGN_Configuration = 64090;
constexpr long KBM_PGN_Measurement = 64112;
constexpr long KBM_PGN_Zero_Current_Result = 64117;

class tKBM {
 public:
  tKBM(uint8_t address, uint32_t serial) : source_address(address), serialnumber(serial) {}

  // Status bytes 0-1, firmware version and model of 64003 or 64000.
  void SetStatus(const uint8_t* data);
  // The settings of battery n ("ZEL/KBM/KBM<n>") and its schedules.
  void LoadConfiguration(int n);
  // Every pass: each PGN that is due, for a configured sensor with schedules.
  void CheckAll();
  // Adds the member "KBM<serial>" to document unless the sensor went silent.
  bool KBMValues(nlohmann::json& document);

  uint8_t source_address;  // 0 while only seen loading firmware
  uint32_t serialnumber;
  uint8_t firmware_version = 0;
  uint8_t model = 0;
  tBoatDataItem<uint16_t> status;  // byte 0 * 256 + byte 1
  bool configured = false;         // status byte 1 bit 7
  bool battery_connected = false;  // status byte 0 bit 0
  uint8_t errors = 0;              // status byte 1 bits 0-5
  uint8_t instance = 0;
  tN2kBatType battery_type = N2kDCbt_Flooded;
  tN2kBatNomVolt nominal_voltage = static_cast<tN2kBatNomVolt>(15);
  tN2kBatChem battery_chemistry = N2kDCbc_LeadAcid;
  double battery_capacity = N2kDoubleNA;  // C
  uint8_t temperature_coefficient = 127;
  double charging_threshold = 0;  // A: a current above it is charging
  double peukert_exponent = N2kDoubleNA;
  uint8_t charge_efficiency_factor = 0;
  tBoatDataItem<uint8_t> state_of_charge;        // %
  tBoatDataItem<double> terminal_temperature;    // K
  tBoatDataItem<double> time_remaining;          // minutes; -1 while charging
  tBoatDataItem<double> terminal_voltage;        // V
  tBoatDataItem<double> load_or_charge_current;  // A
  tBoatDataItem<double> charge_used;
  tBoatDataItem<double> accumulated_charge;
  tBoatDataItem<uint8_t> last_command_code;
  uint8_t last_command_result = 0;
  // Only a sensor matched to a configured battery has them.
  std::optional<tPGN> PGN_127506;
  std::optional<tPGN> PGN_127508;
  std::optional<tPGN> PGN_127513;
};

class tKBMList {
 public:
  // Reads "ZEL/KBM/is_active"; when "True" the handlers go on the link.
  tKBMList();

  void CheckAll();
  // Empties document, then one member per sensor heard lately; true when any.
  bool KBMListValues(nlohmann::json& document);

  tKBM* BySerial(uint32_t serial);
  tKBM* ByAddress(uint8_t address);

  bool is_active = false;
  std::vector<std::unique_ptr<tKBM>> kbm_list;
};

// Created at start-up when the link carries digital sensors; nullptr otherwise.
extern std::unique_ptr<tKBMList> KBMList;

// The link's handlers; each reads only the bytes it is given.
bool Handle_KBM_64003(unsigned char source, int len, const unsigned char* data);
bool Handle_KBM_64000(unsigned char source, int len, const unsigned char* data);
bool Handle_KBM_64064(unsigned char source, int len, const unsigned char* data);
bool Handle_KBM_64117(unsigned char source, int len, const unsigned char* data);
bool Handle_KBM_64090(unsigned char source, int len, const unsigned char* data);
bool Handle_KBM_64112(unsigned char source, int len, const unsigned char* data);
