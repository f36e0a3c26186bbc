/*
 * Analog slot devices read through the MCU, each taking its settings in its constructor.
 * GetReading gives the raw or normalised reading and stores the MCU fault in last_status. GetValue
 * turns that reading into the reported value, mostly by scaling a calibrated 0..1 fraction onto
 * min_nmea..max_nmea. Devices that call SettingsRefused return Device_No_Value once a setting has
 * been refused. The two range senders share GetReading and differ only in Input and the range
 * their constructors set.
 */
#include "hw/analog_devices.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/config.h"
#include "hw/device_settings.h"

namespace {

// The MCU's reading and fault of a TP; the fault becomes the status.
double ReadInput(tDevice& device) {
  device.last_status = ReadTPStatus(device.TP);
  return MCU.ReadValue(device.TP);
}

// A voltage input reads near 0 V as good whatever the MCU reports: the MCU
// flags an input with nothing connected.
double ReadVoltageInput(tDevice& device) {
  const double volts = ReadInput(device);
  // Any fault is cleared below 0.03 V: 0.01 V with an open-input fault gives 0.01 and
  // Device_Status_Good.
  if (volts < 0.03) device.last_status = Device_Status_Good;
  return volts;
}

// The bounds are ordered first, so reversed limits still clamp: 400 between 373 and 273 gives 373.
double ClampBetween(double value, double a, double b) { return std::clamp(value, std::min(a, b), std::max(a, b)); }

}  // namespace

// ---- thermistor ----

tThermistor_Device::tThermistor_Device() {
  min_nmea = SettingDouble("min_nmea");
  max_nmea = SettingDouble("max_nmea");
  rta1 = SettingFloat("rta1");
  rtb1 = SettingFloat("rtb1");
  rtc1 = SettingFloat("rtc1");
  rtd1 = SettingFloat("rtd1");
  const float r25 = SettingFloat("r25");
  // The negated test also refuses NaN, and the early return leaves r25_correction at 0.
  if (!(r25 > 0) || !std::isfinite(r25)) {
    RefuseSettings(*this, "Thermistor setting r25 is not a positive number");
    return;
  }
  if (rta1 == 0 && rtb1 == 0 && rtc1 == 0 && rtd1 == 0) {
    RefuseSettings(*this, "Thermistor settings rta1, rtb1, rtc1 and rtd1 are all 0");
    return;
  }
  // For example, a hardware word of 10 and r25 of 10000 give 10 * 1000 / 10000 = 1.
  r25_correction = static_cast<float>(SlotHardwareWord()) * 1000.0F / r25;
}

double tThermistor_Device::GetReading() {
  if (SettingsRefused(*this)) return Device_No_Value;
  return ReadInput(*this) * r25_correction;
}

double tThermistor_Device::GetValue() {
  const double x = GetReading();
  // Device_No_Value from a refused device must not reach the logarithm below.
  if (SettingsRefused(*this)) return Device_No_Value;
  // Steinhart-Hart in single precision, as the coefficients are given.
  const float L = std::log(static_cast<float>(x));
  const float T = 1.0F / (rta1 + rtb1 * L + rtc1 * L * L + rtd1 * L * L * L);
  // No resistance, or coefficients that do not fit it: no temperature.
  if (!(x > 0) || !std::isfinite(T) || !(T > 0)) {
    // Only a good status is replaced, so a fault the MCU reported stays.
    if (last_status == Device_Status_Good) last_status = Bad_Reading_Error;
    return Device_No_Value;
  }
  // This includes both limits left at their default of 0.
  if (min_nmea == max_nmea) return T;  // equal limits: no clamp
  return ClampBetween(T, min_nmea, max_nmea);
}

// ---- thermocouple ----

tThermocouple_Device::tThermocouple_Device() {
  min_nmea = SettingDouble("min_nmea");
  max_nmea = SettingDouble("max_nmea");
}

double tThermocouple_Device::GetReading() { return ReadInput(*this); }

// ---- 4-20 mA current loop ----

tCurrentLoop_Device::tCurrentLoop_Device() {
  min_nmea = SettingDouble("min_nmea");
  max_nmea = SettingDouble("max_nmea");
  delta_nmea = max_nmea - min_nmea;
  Calibration.Load_Coefficients();
}

double tCurrentLoop_Device::GetReading() {
  const double mA = ReadInput(*this);
  // A current below 3.9 mA gives 0 and Under_Range_Error; one above 20.1 mA gives 1 and
  // Over_Range_Error.
  if (mA < 3.9) {
    last_status = Under_Range_Error;  // a cut loop
    return 0;
  }
  if (mA > 20.1) {
    last_status = Over_Range_Error;
    return 1;
  }
  // Each mA above 4 adds 1/16, so 12 mA gives 0.5; 3.95 mA comes out slightly negative and is
  // clamped to 0.
  return std::clamp((mA - 4) * 0.0625, 0.0, 1.0);
}

double tCurrentLoop_Device::GetValue() { return min_nmea + Calibration.Calibrate(GetReading()) * delta_nmea; }

// ---- resistive and voltage senders ----

void tRangeSender_Device::ReadCustomRange(const char* sender) {
  const double min_r = SettingDouble("min_r");
  const double max_r = SettingDouble("max_r");
  // Reversed ends are swapped and marked inverted: min_r 240 and max_r 30 give the range 30..240
  // with invert set.
  invert = min_r > max_r;
  min_reading = std::min(min_r, max_r);
  max_reading = std::max(min_r, max_r);
  delta_reading = max_reading - min_reading;
  // Equal ends give a delta of 0 and are refused, and so are non-finite ones.
  if (!(delta_reading > 0) || !std::isfinite(delta_reading)) {
    RefuseSettings(*this, std::string(sender) + " settings min_r and max_r give no range");
  }
}

void tRangeSender_Device::ReadValueRange() {
  min_nmea = SettingDouble("min_nmea");
  max_nmea = SettingDouble("max_nmea");
  delta_nmea = max_nmea - min_nmea;
  Calibration.Load_Coefficients();
}

double tRangeSender_Device::Input() { return ReadInput(*this); }

double tRangeSender_Device::GetReading() {
  if (SettingsRefused(*this)) return Device_No_Value;
  double input = Input();
  // Past an end by less than the tolerance there is no error and the clamp below handles it; past
  // it by more, the status is set and the input pinned. With the resistive range 10..180, 8.5
  // gives 0 and no error, while 7 gives Under_Range_Error.
  if (input < min_reading - tolerance_) {
    last_status = Under_Range_Error;
    input = min_reading;
  } else if (input > max_reading + tolerance_) {
    last_status = Over_Range_Error;  // an open sender
    input = max_reading;
  }
  double r = (input - min_reading) / delta_reading;
  // For the inverted us range 30..240, a reading of 30 gives 1.
  if (invert) r = 1 - r;
  return std::clamp(r, 0.0, 1.0);
}

// The resistive tolerance is 2 ohms.
tResistive_Device::tResistive_Device() : tRangeSender_Device(2.0) {
  const std::string standard = GetConfigValue_base("std");
  if (standard == "euro") {
    min_reading = 10;
    max_reading = 180;
    delta_reading = 170;
    invert = false;
  } else if (standard == "us") {
    min_reading = 30;
    max_reading = 240;
    delta_reading = 210;
    invert = true;
  } else {
    ReadCustomRange("Resistive sender");
  }
  // The value range and calibration are read whichever standard is chosen.
  ReadValueRange();
}

double tResistive_Device::GetValue() {
  const double base = GetReading();
  if (SettingsRefused(*this)) return Device_No_Value;
  // The calibrated fraction is clamped to 0..1 here, unlike the voltage sender's.
  return min_nmea + std::clamp(Calibration.Calibrate(base), 0.0, 1.0) * delta_nmea;
}

// The voltage tolerance is 0.05 V.
tDCV_Sensor_Device::tDCV_Sensor_Device() : tRangeSender_Device(0.05) {
  ReadCustomRange("Voltage sender");
  ReadValueRange();
}

double tDCV_Sensor_Device::Input() { return ReadVoltageInput(*this); }

double tDCV_Sensor_Device::GetValue() {
  const double base = GetReading();
  if (SettingsRefused(*this)) return Device_No_Value;
  return min_nmea + Calibration.Calibrate(base) * delta_nmea;
}

// ---- DC voltage ----

double tDC_Voltage_Device::GetReading() { return ReadVoltageInput(*this); }

// The value is capped at maxvalue, 75 V by default.
double tDC_Voltage_Device::GetValue() { return std::min(GetReading(), maxvalue); }

// ---- test ----

tTEST_Device::tTEST_Device() { value = SettingDouble("value"); }

double tTEST_Device::GetReading() {
  // No MCU input is read, so the status is always good.
  last_status = Device_Status_Good;
  return value;
}
