#pragma once
// Single-value sensors: DC voltage, wind speed, rudder angle and the generic
// sensors that report through the Maretron data PGN (130840).

#include <cstdint>

#include "hw/function.h"

class tDC_Voltage_Function : public tFunction {
 public:
  tDC_Voltage_Function();  // reads "instance" (the connection number), "mfgid"
  void SendPGNs(double value, uint8_t status) override;

  uint8_t connection_number;
  uint16_t mfg_definercode;
  tPGN PGN_127508;
  tPGN PGN_127751;
  tPGN PGN_130840;
};

// Apparent wind speed only: a wind sensor knows nothing of the vessel's
// course or speed over ground.
class tWind_Speed_Function : public tFunction {
 public:
  tWind_Speed_Function();  // reads "instance"
  void SendPGNs(double value, uint8_t status) override;

  uint8_t instance;
  tPGN PGN_130306;
};

// The sensed angle is the rudder's position; nothing here orders an angle.
class tRudder_Angle_Function : public tFunction {
 public:
  tRudder_Angle_Function();  // reads "instance"
  void SendPGNs(double value, uint8_t status) override;

  uint8_t instance;
  tPGN PGN_127245;
};

class tGeneric_Sensor_Function : public tFunction {
 public:
  explicit tGeneric_Sensor_Function(uint16_t format);  // reads "instance", "mfgid"
  void SendPGNs(double value, uint8_t status) override;

  uint16_t data_format;
  uint8_t instance;
  uint16_t mfg_definercode;
  tPGN PGN_130840;
};
