// Which function sends which device type's value.
#include <memory>
#include <string>

#include "core/console.h"
#include "hw/binary_function.h"
#include "hw/environment_functions.h"
#include "hw/fluid_functions.h"
#include "hw/fuel_flow_function.h"
#include "hw/function.h"
#include "hw/n0183_test_function.h"
#include "hw/sensor_functions.h"
#include "hw/test_function.h"
#include "hw/windlass_functions.h"
#include "n2k/pgn_proprietary.h"

namespace {

// Pairs a function type with the data format its generic sensor function sends.
struct tGenericFormat {
  tFunction_type FT;
  tN2kMaretronDataFormat format;
};

// Searched before the switch, so a type listed here always gets a generic sensor function;
// rotation rate and rotational sensor share one format.
constexpr tGenericFormat Generic_Formats[] = {
    {ft_rotation_rate, N2kDF_RotationalRate},
    {ft_rotational_sensor, N2kDF_RotationalRate},
    {ft_linear_velocity, N2kDF_Speed},
    {ft_acceleration, N2kDF_Acceleration},
    {ft_angle, N2kDF_Angle},
    {ft_angular_acceleration, N2kDF_AngularAcceleration},
    {ft_force, N2kDF_Force},
    {ft_resistance, N2kDF_Resistance},
    {ft_angular_velocity, N2kDF_AngularVelocity},
    {ft_distance, N2kDF_Distance},
    {ft_dc_current, N2kDF_DCCurrent},
};

}  // namespace

// The generic table first, then the switch; none, disabled and every unlisted type, such as
// decibel or the fuel-meter types, give nullptr, the unlisted ones after a console line. The
// device argument is not used.
std::unique_ptr<tFunction> CreateFunction(tFunction_type FT, tDevice*) {
  for (const tGenericFormat& generic : Generic_Formats) {
    if (generic.FT == FT) return std::make_unique<tGeneric_Sensor_Function>(generic.format);
  }
  switch (FT) {
    case ft_nonetype:
    case ft_disabled:
      return nullptr;
    // Thermistor, thermocouple and current-loop temperature share one function; only their devices
    // differ.
    case ft_thermistor:
    case ft_thermocouple:
    case ft_CLtemperature:
      return std::make_unique<tTemperature_Function>();
    case ft_pressure:
      return std::make_unique<tPressure_Function>();
    case ft_humidity:
      return std::make_unique<tHumidity_Function>();
    case ft_fluid_level:
    case ft_CLfluid_level:
    case ft_dcv_fluid_level:
      // Resistive, current-loop and voltage level senders all end in one fluid level function.
      return std::make_unique<tFluid_Level_Function>();
    case ft_rudder_angle:
      return std::make_unique<tRudder_Angle_Function>();
    case ft_wind_speed:
      return std::make_unique<tWind_Speed_Function>();
    case ft_flow_rate:
      return std::make_unique<tFlow_Rate_Function>();
    case ft_fuel_flow_rate:
      return std::make_unique<tFuel_Flow_Rate_Function>();
    // Switches, run detectors and relays all report through the binary function.
    case ft_bswitch:
    case ft_run:
    case ft_relay:
      return std::make_unique<tBinary_Function>();
    case ft_dcv:
    case ft_CLdcv:
      return std::make_unique<tDC_Voltage_Function>();
    case ft_TEST:
      return std::make_unique<tTEST_Function>();
    case ft_N0183:
      return std::make_unique<tN0183_Function>();
    case ft_windlassCounter:
      return std::make_unique<tWindlassCounter_Function>();
    case ft_windlassDirection:
      return std::make_unique<tWindlassDirection_Function>();
    default:
      // The enum's number is printed, e.g. "Device type not yet implemented: 16" for decibel.
      PrintLine("Device type not yet implemented: " + std::to_string(FT));
      return nullptr;
  }
}
