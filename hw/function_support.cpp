/*
 * Helpers the sensor functions share for reading settings and scaling fields. They convert seconds
 * text to milliseconds, read byte settings, build the proprietary manufacturer word, and blank out
 * readings from a faulted device.
 */
#include "hw/function_support.h"

#include <limits>

#include "bridge/side/identity.h"
#include "core/config.h"
#include "core/utils.h"
#include "hw/device.h"
#include "hw/device_settings.h"

uint32_t SecondsToMs(std::string_view seconds) {
  const double ms = Safe_stod(seconds) * 1000;
  // Written as !(ms > 0) so that NaN, zero and negatives all give 0.
  if (!(ms > 0)) return 0;
  // Values too large for uint32_t are clamped instead of wrapped.
  return ms >= std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max() : static_cast<uint32_t>(ms);
}

uint8_t ByteSetting(std::string_view name) { return static_cast<uint8_t>(SettingInt(name)); }

uint16_t MfgDefinerCodeSetting() {
  constexpr uint16_t Industry_Marine_Reserved = 0x9800;
  const auto mfgid = static_cast<uint16_t>(Safe_stoul(GetConfigValue_base("mfgid")));
  // The setting is cut to 16 bits. For example, mfgid 0x0123 gives 0x0123 | 0x9800 = 0x9923, and 0
  // gives the gateway's own code OR 0x9800.
  return static_cast<uint16_t>((mfgid != 0 ? mfgid : OwnManufacturerCode) | Industry_Marine_Reserved);
}

double FieldValue(double value, uint8_t status, tN2kFieldRange field) {
  return status == Device_Status_Good ? N2kFieldValue(value, field) : N2kDoubleNA;
}
