#pragma once
// Slot devices of analog inputs: temperatures from a thermistor or a
// thermocouple, and quantities from a 4-20 mA loop, a resistive sender or a
// voltage sender, each over the range its settings give; plus the fixed-value
// test device. Each reads its settings relative to the configuration base
// when created.

#include "hw/calibration.h"
#include "hw/device.h"

class tThermistor_Device : public tDevice {
 public:
  tThermistor_Device();          // "min_nmea", "max_nmea", "rta1".."rtd1", "r25", "mcu"
  double GetReading() override;  // resistance relative to R25
  double GetValue() override;    // kelvin

  double min_nmea = 0;
  double max_nmea = 0;
  float rta1 = 0, rtb1 = 0, rtc1 = 0, rtd1 = 0;
  float r25_correction = 0;
};

class tThermocouple_Device : public tDevice {
 public:
  tThermocouple_Device();  // "min_nmea", "max_nmea"
  double GetReading() override;
  double GetValue() override { return GetReading(); }  // the MCU gives kelvin

  double min_nmea = 0;
  double max_nmea = 0;
};

class tCurrentLoop_Device : public tDevice {
 public:
  tCurrentLoop_Device();         // "min_nmea", "max_nmea", calibration
  double GetReading() override;  // 0..1 over 4-20 mA
  double GetValue() override;

  double min_nmea = 0;
  double max_nmea = 0;
  double delta_nmea = 0;
  tPolynomial Calibration;
};

// A sender whose reading spans [min_reading, max_reading], possibly inverted,
// with a tolerance beyond either end before the reading counts as out of range.
class tRangeSender_Device : public tDevice {
 public:
  double GetReading() override;  // 0..1

  double min_nmea = 0;
  double max_nmea = 0;
  double min_reading = 0;
  double max_reading = 0;
  double delta_nmea = 0;
  double delta_reading = 0;
  bool invert = false;
  tPolynomial Calibration;

 protected:
  explicit tRangeSender_Device(double tolerance) : tolerance_(tolerance) {}
  // Orders the custom range from "min_r" and "max_r"; equal ends are refused
  // with a line naming `sender`.
  void ReadCustomRange(const char* sender);
  // "min_nmea", "max_nmea" and the calibration.
  void ReadValueRange();
  // The input in the range's unit; sets last_status.
  virtual double Input();

 private:
  const double tolerance_;
};

class tResistive_Device : public tRangeSender_Device {
 public:
  tResistive_Device();  // "std" ("euro", "us" or custom "min_r", "max_r" in ohms), value range, calibration
  double GetValue() override;
};

class tDCV_Sensor_Device : public tRangeSender_Device {
 public:
  tDCV_Sensor_Device();  // "min_r", "max_r" in volts, value range, calibration
  double GetValue() override;

 protected:
  double Input() override;
};

class tDC_Voltage_Device : public tDevice {
 public:
  double GetReading() override;  // volts
  double GetValue() override;

  double maxvalue = 75.0;
};

class tTEST_Device : public tDevice {
 public:
  tTEST_Device();  // "value"
  double GetReading() override;
  double GetValue() override { return GetReading(); }

  double value = 0;
};
