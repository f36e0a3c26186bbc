/*
 * Reads a switch through the MCU as 1 or 0, inverted when "invert" is 1.
 */
#include "hw/binary_device.h"

#include "hw/device_settings.h"

tBinary_Device::tBinary_Device() { invert = SettingInt("invert") == 1; }

double tBinary_Device::GetReading() {
  last_status = ReadTPStatus(TP);
  return MCU.ReadSwitch(TP) == invert ? 0 : 1;
}
