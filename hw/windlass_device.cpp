/*
 * Counts anchor rode from a rotation sensor. Each GetReading call samples the switch, detects a
 * rising edge, and counts it up or down according to two direction devices of the same windlass
 * instance. Those devices are found in the device manager's list while any is still missing. The
 * reading is the count times the rode length per revolution, converted to metres. When the
 * windlass comes to rest after moving, the metres are written to a per-instance file, which the
 * constructor reads back so the count survives a restart.
 */
#include "hw/windlass_device.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/config.h"
#include "core/console.h"
#include "core/utils.h"
#include "hw/device_manager.h"
#include "hw/device_settings.h"
#include "platform/paths.h"

namespace {

// These are units per metre, and a length in the unit is divided by them; for example, 50 cm
// divided by 100 gives 0.5 m.
constexpr double MULTIPLIER_CM_TO_METERS = 100.0;
constexpr double MULTIPLIER_MM_TO_METERS = 1000.0;
constexpr double MULTIPLIER_FT_TO_METERS = 3.281;
constexpr double MULTIPLIER_IN_TO_METERS = 39.37;

// How many of the settings' length unit make a metre; unknown units are metres.
double UnitsPerMetre(const std::string& units) {
  if (units == "cm") return MULTIPLIER_CM_TO_METERS;
  if (units == "mm") return MULTIPLIER_MM_TO_METERS;
  if (units == "ft") return MULTIPLIER_FT_TO_METERS;
  if (units == "in") return MULTIPLIER_IN_TO_METERS;
  return 1.0;
}

std::string RodeCountFile(uint8_t instance) { return HomeFile("rodeCount_" + std::to_string(instance) + ".txt"); }

}  // namespace

tWindlassDirection_Device::tWindlassDirection_Device() {
  ui8_direction = static_cast<uint8_t>(SettingInt("direction"));
  ui8_instance = WindlassInstanceSetting();
}

tWindlassCounter_Device::tWindlassCounter_Device() {
  f32_rodeLengthPerRev = SettingFloat("rodePerRev");
  string_rodeUnits = GetConfigValue_base("units");
  ui8_instance = WindlassInstanceSetting();
  // The negated test also rejects NaN. Once the settings are refused, the restore is skipped and
  // GetReading returns Device_No_Value.
  if (!(f32_rodeLengthPerRev > 0) || !std::isfinite(f32_rodeLengthPerRev)) {
    RefuseSettings(*this, "Windlass counter setting rodePerRev is not a positive number");
    return;
  }
  restoreRodeDistance();
}

double tWindlassCounter_Device::GetReading() {
  if (SettingsRefused(*this)) return Device_No_Value;
  last_status = ReadTPStatus(TP);
  b_previousValue = b_currentValue;
  b_currentValue = MCU.ReadSwitch(TP);
  // Only a false-to-true change counts as a revolution, so a sensor held on counts once.
  const bool pulse = !b_previousValue && b_currentValue;

  // The search repeats on each call until both roles are linked, so direction devices listed after
  // the counter are still found.
  if (pclass_inDirectionDevice == nullptr || pclass_outDirectionDevice == nullptr) {
    for (const auto& pair : DeviceManager.device_list) {
      if (pair->FT != ft_windlassDirection) continue;
      auto* direction = dynamic_cast<tWindlassDirection_Device*>(pair->Device.get());
      if (direction == nullptr) {
        PrintLine("N2K: windlass device: bad direction device ptr");
        continue;
      }
      if (direction->ui8_instance != ui8_instance) continue;
      // A non-zero direction setting marks the hauling-in input. The first match for each role is
      // kept, and later ones with the same role are ignored.
      auto*& link = direction->ui8_direction != 0 ? pclass_inDirectionDevice : pclass_outDirectionDevice;
      if (link == nullptr) link = direction;
      if (pclass_inDirectionDevice != nullptr && pclass_outDirectionDevice != nullptr) break;
    }
  }
  // A missing input overrides the sensor status, but counting continues with whatever input is
  // present.
  if (pclass_inDirectionDevice == nullptr || pclass_outDirectionDevice == nullptr) {
    last_status = Windlass_Direction_Missing;
  }
  const bool in = pclass_inDirectionDevice != nullptr && pclass_inDirectionDevice->GetValue() != 0;
  const bool out = pclass_outDirectionDevice != nullptr && pclass_outDirectionDevice->GetValue() != 0;

  uint8_t motion = 0;
  if (out && !in) {
    motion = 1;
    if (pulse) PrintLine("N2K: Windlass Deploy count +" + std::to_string(++ui32_counter));
  } else if (in && !out) {
    motion = 2;
    // The count never drops below zero; a pulse while retrieving at zero is discarded.
    if (pulse && ui32_counter > 0) PrintLine("N2K: Windlass Retreival count -" + std::to_string(--ui32_counter));
  } else if (in && out) {
    // With both inputs active, motion is 3 and nothing is counted.
    motion = 3;
  } else if (pulse) {
    // The gypsy still turns just after the windlass stopped.
    PrintLine("N2K: previous direction " + std::to_string(ui8_previousDirection));
    // With neither input active, a pulse follows the previous call's direction, so a turn right
    // after the inputs drop still counts.
    if (ui8_previousDirection == 1) {
      PrintLine("N2K: Windlas sensor transition without direction prev deploy" + std::to_string(++ui32_counter));
    } else if (ui8_previousDirection == 2 && ui32_counter > 0) {
      PrintLine("N2K: Windlass sensor transition without direction prev retreive" + std::to_string(--ui32_counter));
    }
  }
  ui8_motionStatus = motion;

  // For example, 20 revolutions at rodePerRev 30 in cm gives 20 * (30 / 100) = 6 m.
  f64_rodeDistance = ui32_counter * (f32_rodeLengthPerRev / UnitsPerMetre(string_rodeUnits));
  // The file is written only on the first call at rest after deploying or retrieving, so each stop
  // writes once rather than on every idle call.
  if (motion == 0 && (ui8_previousDirection == 1 || ui8_previousDirection == 2)) persistRodeDistance();
  ui8_previousDirection = motion;
  return f64_rodeDistance;
}

void tWindlassCounter_Device::ClearRodeDistance() {
  ui32_counter = 0;
  f64_rodeDistance = 0;
  persistRodeDistance();
}

void tWindlassCounter_Device::persistRodeDistance() {
  std::ostringstream distance;
  distance << f64_rodeDistance;
  PrintLine("N2K: Saving Rode distance to SD instance: " + std::to_string(ui8_instance) + " " + distance.str());
  const std::string path = RodeCountFile(ui8_instance);
  // Truncation leaves only the new number in the file. The stream is closed before it is tested,
  // so a failed flush also shows in the check.
  std::ofstream file(path, std::ios::trunc);
  file << distance.str();
  file.close();
  if (!file) PrintLine("N2K: Can't open or write windlass nonvol file " + path + ": " + std::strerror(errno));
}

void tWindlassCounter_Device::restoreRodeDistance() {
  const std::string path = RodeCountFile(ui8_instance);
  std::ifstream file(path);
  if (!file) {
    PrintLine("N2K twindlassCounter_Function::twindlassCounter_Function, can't open windlass file");
    return;
  }
  std::string line;
  std::getline(file, line);
  const std::string_view text = Trimmed(line);
  double metres = 0;
  // The whole trimmed text must parse as a number; an empty line or trailing characters fail the
  // check below.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), metres);
  // Stored as metres; whole revolutions, rounded: the metres were rounded when written.
  const double revolutions = metres * UnitsPerMetre(string_rodeUnits) / f32_rodeLengthPerRev;
  // The negated comparison also rejects NaN, and the upper bound keeps the conversion within
  // uint32_t.
  if (error != std::errc() || end != text.data() + text.size() || !(revolutions >= 0) || revolutions > UINT32_MAX) {
    PrintLine("N2K: Can't open or read from windlass nonvol file " + path + ": no rode length in metres");
    return;
  }
  // For example, 6 m at 30 cm per revolution gives 6 * 100 / 30 = 20 revolutions.
  ui32_counter = static_cast<uint32_t>(std::llround(revolutions));
  f64_rodeDistance = metres;
}
