#pragma once
// Tank levels (127505) and fluid flow (65286).

#include <cstdint>

#include "hw/function.h"
#include "n2k/n2k_types.h"

class tFluid_Level_Function : public tFunction {
 public:
  tFluid_Level_Function();  // reads "source" (the fluid type), "instance", "capacity_nmea"
  void SendPGNs(double value, uint8_t status) override;

  uint8_t instance;
  tN2kFluidType fluid_type;
  double capacity;  // m3, as the field takes it
  tPGN PGN_127505;
};

class tFlow_Rate_Function : public tFunction {
 public:
  tFlow_Rate_Function();  // reads "source" (the fluid type), "instance", "mfgid"
  void SendPGNs(double value, uint8_t status) override;

  uint8_t instance;
  uint8_t fluid_type;
  uint16_t mfg_definercode;
  tPGN PGN_65286;
};
