#pragma once
// The anchor windlass as 128777: the rode length from the counter device and
// the motion its direction inputs give. Counters configured with the same
// windlass instance report once: the latest configured sends, the earlier
// ones stop.
//
// Periodic: every "sendinterval" seconds at rest and every
// "fastsendinterval" seconds while the windlass moves (no fast setting: the
// rest interval; no rest setting: the PGN's own interval or its default).
// On demand: at start and whenever the rode length or the motion changes,
// but at most once every Windlass_Min_Interval_ms, so a running gypsy does
// not fill the bus; the last change still goes out once that time is up.

#include <cstdint>

#include "hw/function.h"
#include "n2k/n2k_msg.h"

constexpr uint32_t Windlass_Min_Interval_ms = 500;

class tWindlassCounter_Function : public tFunction {
 public:
  // Reads the windlass instance (WindlassInstanceSetting), "sendinterval", "fastsendinterval".
  tWindlassCounter_Function();
  // value: the rode length in metres. The status is not used: the count is
  // good while the direction inputs are missing.
  void SendPGNs(double value, uint8_t status) override;

  uint8_t ui8_instance;
  bool b_currentValue = false;
  bool b_previousValue = false;
  uint8_t ui8_currentStatus = 0;
  uint8_t ui8_previousMotion = 0;
  uint32_t ui32_slowPGNInterval = 0;
  uint32_t ui32_fastPGNInterval = 0;
  tWindlassCounter_Function* pclass_clientFunction = nullptr;  // not owned
  tPGN PGN_128777;

 private:
  uint8_t Motion() const;  // of the counter device with this instance; 0 without one
  void MergeDuplicates();
  bool ChangeDue(double rode, uint8_t motion);

  double last_rode_ = N2kDoubleNA;
  uint8_t last_motion_ = 0;
};

// The direction inputs only serve the counter device; they send nothing.
class tWindlassDirection_Function : public tFunction {
 public:
  tWindlassDirection_Function();  // reads the windlass instance

  uint8_t instance;
  tFunction* client_function = nullptr;  // not owned
};
