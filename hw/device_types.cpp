// The slot types a configuration may name, and the device of each.
#include <array>

#include "hw/analog_devices.h"
#include "hw/binary_device.h"
#include "hw/device.h"
#include "hw/relay_device.h"
#include "hw/windlass_device.h"

namespace {

// Matched in this order, first match wins: the second "Rotation Rate" is never matched.
constexpr std::array<tFunction_descriptor, 40> Descriptors = {{
    {ft_nonetype, CT_None, ""},
    {ft_disabled, CT_None, "Disabled"},
    {ft_thermistor, CT_Thermistor, "Standard Thermistor"},
    {ft_thermistor, CT_Thermistor, "Custom NTC Thermistor (S-H Coefficients)"},
    {ft_thermistor, CT_Thermistor, "Custom NTC Thermistor (Beta)"},
    {ft_thermistor, CT_Thermistor, "Custom NTC Thermistor (R-T Pairs)"},
    {ft_thermocouple, CT_Thermocouple, "Thermocouple"},
    {ft_CLtemperature, CT_CurrLoop, "Temperature"},
    {ft_pressure, CT_CurrLoop, "Pressure"},
    {ft_humidity, CT_CurrLoop, "Humidity"},
    {ft_bswitch, CT_Switch, "Switch"},
    {ft_fluid_level, CT_Resistive, "Fluid Level"},
    {ft_CLfluid_level, CT_CurrLoop, "Fluid Level (CL)"},
    {ft_dcv_fluid_level, CT_Voltage, "Fluid Level (DCV)"},
    {ft_rudder_angle, CT_Resistive, "Rudder Angle"},
    {ft_wind_speed, CT_Resistive, "Wind Speed"},
    {ft_flow_rate, CT_CurrLoop, "Flow Rate"},
    {ft_fuel_flow_rate, CT_CurrLoop, "Fuel Flow Rate"},
    {ft_rotation_rate, CT_CurrLoop, "Rotation Rate"},
    {ft_decibel, CT_CurrLoop, "Decibel"},
    {ft_linear_velocity, CT_CurrLoop, "Linear Velocity"},
    {ft_relay, CT_Relay, "Relay"},
    {ft_dcv, CT_Voltage, "DC Voltage"},
    {ft_run, CT_RunInd, "Run Detector"},
    {ft_acceleration, CT_CurrLoop, "Acceleration"},
    {ft_angle, CT_CurrLoop, "Angle"},
    {ft_angular_acceleration, CT_CurrLoop, "Angular Acceleration"},
    {ft_force, CT_CurrLoop, "Force"},
    {ft_resistance, CT_CurrLoop, "Resistance"},
    {ft_rotational_sensor, CT_CurrLoop, "Rotation Rate"},
    {ft_angular_velocity, CT_CurrLoop, "Angular Velocity"},
    {ft_distance, CT_CurrLoop, "Distance"},
    {ft_CLdcv, CT_CurrLoop, "DC Voltage Sensor"},
    {ft_dc_current, CT_CurrLoop, "DC Current"},
    {ft_TEST, CT_None, "TEST Device"},
    {ft_N0183, CT_None, "N0183 Device"},
    {ft_DFM_flow, CT_None, "DFM Fuel Flow"},
    {ft_DFM_volume, CT_None, "DFM Trip Volume"},
    {ft_windlassCounter, CT_Switch, "Windlass Counter"},
    {ft_windlassDirection, CT_RunInd, "Windlass Direction"},
}};

}  // namespace

std::span<const tFunction_descriptor> Device_Descriptors() { return Descriptors; }

// Linear search by exact, case-sensitive name, so "fluid level" does not match "Fluid Level"; a
// repeated name such as "Rotation Rate" resolves to its earlier row, ft_rotation_rate.
const tFunction_descriptor* FindDeviceDescriptor(std::string_view dtype) {
  // This makes the first table row unreachable: a slot with no dtype is reported as not configured
  // rather than matched as ft_nonetype.
  if (dtype.empty()) return nullptr;
  for (const auto& row : Descriptors) {
    if (row.config_name == dtype) return &row;
  }
  return nullptr;
}

// Device constructors read their settings from the configuration base, so SetConfigBase must point
// at the slot before this call.
std::unique_ptr<tDevice> CreateDevice(tFunction_type FT) {
  // Every enumerator is listed and there is no default; a type meant to have no device goes in the
  // break group.
  switch (FT) {
    case ft_thermistor:
      return std::make_unique<tThermistor_Device>();
    case ft_thermocouple:
      return std::make_unique<tThermocouple_Device>();
    case ft_CLtemperature:
    case ft_pressure:
    case ft_humidity:
    case ft_CLfluid_level:
    case ft_flow_rate:
    case ft_fuel_flow_rate:
    case ft_rotation_rate:
    case ft_linear_velocity:
    case ft_CLdcv:
    case ft_acceleration:
    case ft_angle:
    case ft_angular_acceleration:
    case ft_force:
    case ft_resistance:
    case ft_rotational_sensor:
    case ft_angular_velocity:
    case ft_distance:
    case ft_dc_current:
      // All current-loop inputs share one device; the function created for the type gives the
      // value its meaning. ft_CLdcv is here, while ft_dcv gets its own device below.
      return std::make_unique<tCurrentLoop_Device>();
    case ft_bswitch:
    case ft_run:
      // Switch and run detector share the binary device; relays have their own device, the only
      // kind that takes Set.
      return std::make_unique<tBinary_Device>();
    case ft_fluid_level:
    case ft_rudder_angle:
    case ft_wind_speed:
      // Resistive senders: tank level, rudder angle and wind speed.
      return std::make_unique<tResistive_Device>();
    case ft_dcv_fluid_level:
      // A voltage level sender uses the DCV sensor device, not the DC voltage device of ft_dcv.
      return std::make_unique<tDCV_Sensor_Device>();
    case ft_relay:
      return std::make_unique<tRelay_Device>();
    case ft_dcv:
      return std::make_unique<tDC_Voltage_Device>();
    case ft_TEST:
      return std::make_unique<tTEST_Device>();
    case ft_N0183:
      // The base device: reading and value are always 0, and Set logs and refuses.
      return std::make_unique<tDevice>();
    case ft_windlassCounter:
      return std::make_unique<tWindlassCounter_Device>();
    case ft_windlassDirection:
      return std::make_unique<tWindlassDirection_Device>();
    // These types get no device, so ConfigureDeviceFunctions still configures their TP but adds no
    // pair; decibel has a table row yet no device and no function.
    case ft_nonetype:
    case ft_disabled:
    case ft_decibel:
    case ft_engine:
    case ft_DFM_flow:
    case ft_DFM_volume:
    case ft_KBM:
      break;
  }
  // Reached by the break group and by any value outside the enumerators.
  return nullptr;
}
