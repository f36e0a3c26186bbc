#pragma once
// DFM diesel fuel-flow meters on the J1939 link: each meter is learnt from
// its passport, moved to a free address when it collides with another, and
// paired with a configured engine (a supply meter, optionally a return
// meter). Each engine becomes a fuel-flow and a trip-volume pair of the device
// manager, which sends them to the primary bus. Service-loop thread only.

#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "engines/boat_data_item.h"

constexpr int max_dfm_engines = 8;
constexpr int DFM_Passport_Length = 77;
// Meters learnt, configured or not: a meter that moves frees its address for
// another serial number, so without a bound a bus could grow the list for ever.
constexpr int Max_DFM_Meters = 64;
// Where a meter comes from the factory; two new meters always collide here.
constexpr uint8_t DFM_Factory_Address = 111;

struct tDFMData {
  tBoatDataItem<double> SPN183_Fuel_Rate;    // L/h
  tBoatDataItem<double> SPN5054_Total_Fuel;  // L
  tBoatDataItem<uint32_t> SPN521171_Seconds_of_Operation;
  tBoatDataItem<uint8_t> SPN521044_Fault_Identifier;
  tBoatDataItem<uint8_t> SPN1216_Fault_Count;
  // From the passport, which does not change.
  std::string SPN521123_Line;
  std::string SPN521344_Mark;
  std::string SPN521345_Model;
  std::string SPN521120_SerialNumber;
  std::string SPN521121_FirmwareVersion;
  uint32_t SPN521125_DateOfProduction = 0;
  uint8_t SPN521188_S6Address = 0;
};

class tDFM {
 public:
  // The members of the command port's DFM report for this meter.
  void DFMValues(nlohmann::json& member);

  uint8_t address = 0;  // current source address on the link
  long long serialnumber = 0;
  tDFMData DFMData;
};

struct tDFMEngine {
  tDFM* supply_dfm = nullptr;  // not owned
  std::string supply_sn;
  tDFM* return_dfm = nullptr;  // not owned
  std::string return_sn;
  bool differential = false;  // a return meter is used
  uint8_t instance = 0;
  double cfactor = 1;
  uint8_t error_code = 0;  // of the last reading
  double trip_base = 0;    // litres
  // A trip reset waits for both meters' totals, then moves trip_base to them.
  bool trip_reset_pending = false;
};

class tDFMList {
 public:
  // Registers the handlers on J1939 and builds the engines and their device
  // pairs from the "ZEL/DFM" keys.
  tDFMList();

  // Asks every meter for its passport (when the link is open).
  void RequestData();
  // Whether a trip reset was asked for since the last call.
  bool ReadResetTripReset();
  void Single_Change_DFM_Address(long long serial, uint8_t old_address, uint8_t new_address);
  // Empties the document, then one member per meter (newest first) by serial number.
  void DFMListValues(nlohmann::json& document);

  tDFM* FindByAddress(uint8_t address);
  tDFM* FindBySerial(long long serial);
  // A passport, complete and checked: learns, moves or re-addresses the meter.
  void Passport(uint8_t source, const uint8_t* data);

  std::vector<std::unique_ptr<tDFM>> dfm_list;             // newest first
  std::vector<std::unique_ptr<tDFMEngine>> DFMEngineList;  // configuration order
  bool trip_reset = false;
};

// Created at start-up when the link carries digital sensors; nullptr otherwise.
extern std::unique_ptr<tDFMList> DFMList;

// The link's handlers. A frame from a source that is no known meter, or too
// short for its fields, is ignored (meters talk before their passport is
// asked for); a passport of the wrong length is refused with a console line.
bool Handle_DFM_65266(unsigned char source, int len, const unsigned char* data);
bool Handle_DFM_63236(unsigned char source, int len, const unsigned char* data);
bool Handle_DFM_65226(unsigned char source, int len, const unsigned char* data);
bool Handle_DFM_62995(unsigned char source, int len, const unsigned char* data);
