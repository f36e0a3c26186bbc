/*
 * A default Set that logs and refuses, and the windlass instance: "instance", else "cinstance"
 * when that is 0.
 */
#include "hw/device.h"

#include "core/config.h"
#include "core/console.h"
#include "hw/windlass_device.h"

bool tDevice::Set(int) {
  PrintLine("N2K: DEBUG DEBUG MISSING SET FUNCTION");
  return false;
}

uint8_t WindlassInstanceSetting() {
  const int instance = GetInt_base("instance", 0);
  return static_cast<uint8_t>(instance != 0 ? instance : GetInt_base("cinstance", 0));
}
