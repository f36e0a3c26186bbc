#pragma once
// A fuel-flow sender: the engine's fuel rate and its trip fuel, counted on
// the steady clock and kept across restarts as the persistent item
// (double, 65287, instance). The slot measures litres per hour; the PGNs
// carry cubic metres (per hour).

#include <cstdint>

#include "core/clock.h"
#include "core/persistent_data.h"
#include "hw/function.h"
#include "hw/trip_reset_responder.h"

class tFuel_Flow_Rate_Function : public tFunction {
 public:
  // Reads "instance", "mfgid"; takes its trip item and registers its trip-reset responder.
  tFuel_Flow_Rate_Function();
  ~tFuel_Flow_Rate_Function() override;
  void SendPGNs(double value, uint8_t status) override;
  void ResetTrip() override;

  uint8_t instance;
  uint16_t mfg_definercode;
  tpersistent_double_item& tripvolume;  // litres
  zel::SteadyTime tripvolume_timer;
  tPGN PGN_127489;
  tPGN PGN_127497;
  tPGN PGN_65286;
  tPGN PGN_65287;

 private:
  void MergeReturnedTrip();
  void CountTrip(double litres_per_hour, uint8_t status);

  // The front end hands the saved trip back after start-up, replacing the
  // item's value: what was counted here meanwhile is added to it, unless
  // the trip was reset since start-up (the saved trip is then void).
  double counted_since_start_ = 0;  // litres, since start-up or the last reset
  bool reset_since_start_ = false;
  uint32_t returned_seen_;
  tTrip_Reset_Responder_062587 responder_{this};
};
