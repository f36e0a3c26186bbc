#pragma once
// A bench aid for a display or analyser: one message of each of 41 PGNs
// with fixed, plausible contents, each on its own schedule. Not for a
// configured vessel.

#include <cstdint>
#include <vector>

#include "hw/function.h"

class tTEST_Function : public tFunction {
 public:
  tTEST_Function();  // reads "instance", "mfgid" and each PGN's settings
  void SendPGNs(double value, uint8_t status) override;

  uint8_t instance;
  uint16_t mfg_definercode;
  std::vector<tPGN> test_pgns;  // in the order of the test table
};
