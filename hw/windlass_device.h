#pragma once
// The anchor windlass: a rotation sensor counts revolutions of the gypsy, two
// direction inputs tell paying out from hauling in, and the rode length
// survives restarts in a file under the home directory.

#include <cstdint>
#include <string>

#include "hw/binary_device.h"
#include "hw/device.h"

// The windlass instance of a slot's settings, one rule for the counter, its
// direction inputs and its function: "instance", or "cinstance" when that is 0.
uint8_t WindlassInstanceSetting();

class tWindlassDirection_Device : public tBinary_Device {
 public:
  tWindlassDirection_Device();  // reads "direction", "instance"

  uint8_t ui8_direction = 0;  // non-zero: hauling in
  uint8_t ui8_instance = 0;
};

class tBinaryCounter_Device : public tDevice {
 public:
  uint32_t ui32_counter = 0;
  bool b_currentValue = false;
  bool b_previousValue = false;
};

class tWindlassCounter_Device : public tBinaryCounter_Device {
 public:
  tWindlassCounter_Device();  // reads "rodePerRev", "units", "instance"; restores the count
  double GetReading() override;
  double GetValue() override { return GetReading(); }

  void ClearRodeDistance();
  void persistRodeDistance();
  void restoreRodeDistance();

  float f32_rodeLengthPerRev = 0;
  std::string string_rodeUnits;
  uint8_t ui8_motionStatus = 0;  // 0 stopped, 1 deploying, 2 retrieving, 3 both inputs active
  uint8_t ui8_instance = 0;
  double f64_rodeDistance = 0;  // metres
  uint8_t ui8_previousDirection = 0;
  tWindlassDirection_Device* pclass_inDirectionDevice = nullptr;   // not owned
  tWindlassDirection_Device* pclass_outDirectionDevice = nullptr;  // not owned
};
