#pragma once
// A slot device turns the raw terminal-point data of the MCU into an
// engineering value, with a status: 0 good, anything else means the value
// must not be sent as data. Devices read their settings relative to the
// configuration base (the slot's "settings" block) when they are created.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "hw/mcu.h"

enum tFunction_type : uint8_t {
  ft_nonetype = 0,
  ft_disabled = 1,
  ft_thermistor = 2,
  ft_thermocouple = 3,
  ft_CLtemperature = 4,
  ft_pressure = 5,
  ft_bswitch = 6,
  ft_humidity = 7,
  ft_fluid_level = 8,
  ft_CLfluid_level = 9,
  ft_dcv_fluid_level = 10,
  ft_rudder_angle = 11,
  ft_wind_speed = 12,
  ft_flow_rate = 13,
  ft_fuel_flow_rate = 14,
  ft_rotation_rate = 15,
  ft_decibel = 16,
  ft_linear_velocity = 17,
  ft_relay = 18,
  ft_dcv = 19,
  ft_CLdcv = 20,
  ft_run = 21,
  ft_acceleration = 22,
  ft_angle = 23,
  ft_angular_acceleration = 24,
  ft_force = 25,
  ft_resistance = 26,
  ft_rotational_sensor = 27,
  ft_angular_velocity = 28,
  ft_distance = 29,
  ft_dc_current = 30,
  ft_engine = 31,
  ft_TEST = 32,
  ft_N0183 = 33,
  ft_DFM_flow = 34,
  ft_DFM_volume = 35,
  ft_KBM = 36,
  ft_windlassCounter = 37,
  ft_windlassDirection = 38,
};

// Device status codes besides the MCU's own fault codes, which pass through.
constexpr uint8_t Device_Status_Good = 0;
constexpr uint8_t Over_Range_Error = 3;   // reading above the sender's range, clamped
constexpr uint8_t Under_Range_Error = 4;  // reading below it (open or cut sender), clamped
constexpr uint8_t Windlass_Direction_Missing = 7;
// The gateway's own: settings that cannot give a value (refused at start-up
// with a console line), and a reading that is no number.
constexpr uint8_t Settings_Error = 0xFD;
constexpr uint8_t Bad_Reading_Error = 0xFE;

class tDevice {
 public:
  tDevice() = default;
  virtual ~tDevice() = default;
  tDevice(const tDevice&) = delete;
  tDevice& operator=(const tDevice&) = delete;

  // The raw or normalised reading; sets last_status.
  virtual double GetReading() { return 0; }
  // The engineering value the function sends (calls GetReading).
  virtual double GetValue() { return 0; }
  // Only relays take a setting; true when it was acted on.
  virtual bool Set(int newvalue);
  // Joining the manager: a relay hands its initial state to the MCU table.
  virtual void AssignTP(uint8_t tp) { TP = tp; }

  uint8_t TP = 0;  // assigned when the device joins the manager
  uint8_t last_status = Device_Status_Good;
};

struct tFunction_descriptor {
  tFunction_type FT;
  Config_Type CT;
  std::string_view config_name;
};

// The device type table, in its matching order (first match wins).
std::span<const tFunction_descriptor> Device_Descriptors();
// The row whose name equals dtype, or nullptr (also for the empty name).
const tFunction_descriptor* FindDeviceDescriptor(std::string_view dtype);

// The device of a function type, reading its settings relative to the
// configuration base now; nullptr for types without a device here.
std::unique_ptr<tDevice> CreateDevice(tFunction_type FT);
