#pragma once
// What the slot devices share: numbers from their settings relative to the
// configuration base, the refusal of settings that cannot give a value, the
// MCU's fault of their TP, and the value a device reports when it has none.

#include <cstdint>
#include <limits>
#include <string_view>

#include "hw/device.h"

// A device with no value to give (refused settings, a reading that is no
// number) returns this; its status says why. Every encoder sends it as not
// available.
constexpr double Device_No_Value = std::numeric_limits<double>::quiet_NaN();

// The MCU's fault code of the TP as a device status; a code that does not
// fit one is no reading.
uint8_t ReadTPStatus(uint8_t TP);

// The slot setting as a number; empty or malformed text is 0.
double SettingDouble(std::string_view name);
float SettingFloat(std::string_view name);
int SettingInt(std::string_view name);

// The slot's hardware word ("mcu"), the same the MCU is configured with: an
// unsigned number in hex when it begins with "0x", else 0; 16 bits.
uint16_t SlotHardwareWord();

// One console line, "N2K:  <problem> - slot reports no value", and the
// device reports Settings_Error from now on.
void RefuseSettings(tDevice& device, std::string_view problem);
inline bool SettingsRefused(const tDevice& device) { return device.last_status == Settings_Error; }
