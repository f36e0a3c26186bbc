#pragma once
// The device manager's view of a DFM engine: a fuel-flow pair and a
// trip-volume pair, each a device that reads the engine's meters and a
// function that sends the result. The devices' status is the engine's error
// code: 0 good, 1 no supply meter, 2 supply meter silent, 3 no return meter,
// 4 return meter silent, 15 no engine.

#include <cstdint>
#include <string>

#include "engines/dfm.h"
#include "hw/device.h"
#include "hw/function.h"
#include "hw/trip_reset_responder.h"

constexpr uint8_t DFM_No_Supply = 1;
constexpr uint8_t DFM_Supply_Silent = 2;
constexpr uint8_t DFM_No_Return = 3;
constexpr uint8_t DFM_Return_Silent = 4;
constexpr uint8_t DFM_No_Engine = 15;

class tDFM_Fuel_Flow_Device : public tDevice {
 public:
  explicit tDFM_Fuel_Flow_Device(tDFMEngine* engine) : dfm_engine(engine) {}
  double GetReading() override;  // L/h
  double GetValue() override;    // m3/h

  tDFMEngine* const dfm_engine;  // not owned
};

class tDFM_Trip_Volume_Device : public tDevice {
 public:
  explicit tDFM_Trip_Volume_Device(tDFMEngine* engine) : dfm_engine(engine) {}
  double GetReading() override;  // L since the trip base, never below 0
  double GetValue() override;    // m3

  tDFMEngine* const dfm_engine;  // not owned
};

// What both functions of an engine keep. They read their schedules under the
// configuration base (the engine's keys) when created, and send only while
// the reading is good.
class tDFM_Engine_Function : public tFunction {
 public:
  tDFMEngine* const dfm_engine;  // not owned
  const uint8_t instance;
  const double cfactor;
  const uint16_t mfg_definercode;

 protected:
  // The definer code of the proprietary PGN under that key.
  tDFM_Engine_Function(tDFMEngine* engine, const char* definer_code_key);
};

class tDFM_Fuel_Flow_Function : public tDFM_Engine_Function {
 public:
  explicit tDFM_Fuel_Flow_Function(tDFMEngine* engine);
  void SendPGNs(double value, uint8_t status) override;

  tPGN PGN_127489;
  tPGN PGN_65286;
};

class tDFM_Trip_Volume_Function : public tDFM_Engine_Function {
 public:
  tDFM_Trip_Volume_Function(tDFMEngine* engine, tDFMList* list);
  ~tDFM_Trip_Volume_Function() override;
  void SendPGNs(double value, uint8_t status) override;
  // The trip starts again from the meters' next totals; the command port is told.
  void ResetTrip() override;

  tDFMList* const dfm_list;  // not owned
  tPGN PGN_127497;
  tPGN PGN_65287;

 private:
  tTrip_Reset_Responder_062587 responder_{this};
};

// Both pairs of one engine, schedules under config_base, into the device manager without a slot.
void AddDFMDevicePairs(tDFMEngine& engine, tDFMList& list, const std::string& config_base);
