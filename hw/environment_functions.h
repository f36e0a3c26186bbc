#pragma once
// Temperature, pressure and humidity readings as the environment PGNs.

#include <cstdint>

#include "hw/function.h"
#include "n2k/n2k_types.h"

class tTemperature_Function : public tFunction {
 public:
  tTemperature_Function();  // reads "source", "instance"
  void SendPGNs(double value, uint8_t status) override;

  tN2kTempSource source;
  uint8_t instance;
  tPGN PGN_130310;  // sea or outside air only
  tPGN PGN_130311;
  tPGN PGN_130312;
  tPGN PGN_130316;
};

class tPressure_Function : public tFunction {
 public:
  tPressure_Function();  // reads "psource", "instance"
  void SendPGNs(double value, uint8_t status) override;

  tN2kPressureSource source;
  uint8_t instance;
  tPGN PGN_130310;  // atmospheric pressure only
  tPGN PGN_130311;  // atmospheric pressure only
  tPGN PGN_130314;
};

class tHumidity_Function : public tFunction {
 public:
  tHumidity_Function();  // reads "source", "instance", "mfgid"
  void SendPGNs(double value, uint8_t status) override;

  tN2kHumiditySource source;
  uint8_t instance;
  uint16_t mfg_definercode;
  tPGN PGN_130311;
  tPGN PGN_130313;
  tPGN PGN_130840;
};
