/*
 * Helpers the slot devices share: numbers parsed from settings under the configuration base, the
 * MCU fault of a TP as a status, the slot's hardware word, and the refusal of settings.
 */
#include "hw/device_settings.h"

#include <string>

#include "core/config.h"
#include "core/console.h"
#include "core/utils.h"

uint8_t ReadTPStatus(uint8_t TP) {
  const int fault = MCU.ReadFault(TP);
  // Negative or too large faults, e.g. -1 or 300, become TP_Fault_NoReading rather than wrapping
  // to a byte.
  return static_cast<uint8_t>(fault >= 0 && fault <= 0xFF ? fault : TP_Fault_NoReading);
}

double SettingDouble(std::string_view name) { return Safe_stod(GetConfigValue_base(name)); }
float SettingFloat(std::string_view name) { return Safe_stof(GetConfigValue_base(name)); }
int SettingInt(std::string_view name) { return Safe_stoi(GetConfigValue_base(name)); }

uint16_t SlotHardwareWord() {
  const std::string text = GetConfigValue_base("mcu");
  // Decimal text such as "4660" gives 0, not 4660.
  if (!text.starts_with("0x")) return 0;
  return static_cast<uint16_t>(Safe_xstoull(text));
}

void RefuseSettings(tDevice& device, std::string_view problem) {
  PrintLine("N2K:  " + std::string(problem) + " - slot reports no value");
  device.last_status = Settings_Error;
}
