/*
 * Parses a relay action's "slotN" name into a zero-based target position. When the action fires,
 * it sets that slot's device to 1 for true or 0 for false.
 */
#include "rules/action_relay.h"

#include <string>

#include "core/config.h"
#include "core/console.h"
#include "core/utils.h"
#include "hw/device_manager.h"

namespace {

constexpr int Last_Slot = 12;

// The slot number of "slotN", or 0.
int SlotNumber(const std::string& pins) {
  // At least one character must follow "slot". "slot0" passes here but yields 0, which the caller
  // rejects, and so does "slot13".
  if (pins.size() <= 4 || !pins.starts_with("slot")) return 0;
  const std::string_view digits = std::string_view(pins).substr(4);
  // Only digits are accepted, so "slot+3" or "slot 3" gives 0 rather than a parsed number.
  if (digits.find_first_not_of("0123456789") != std::string_view::npos) return 0;
  const int slot = Safe_stoi(digits);
  return slot <= Last_Slot ? slot : 0;
}

}  // namespace

bool tRelayAction::SaveSettings(tXML_settings* settings) {
  tBaseAction::SaveSettings(settings);
  const std::string pins(Trimmed(settings->Get("pins", true)));
  if (!settings->OK()) {
    PrintLine("N2K:  Unable to add relay action");
    return false;
  }
  const int slot = SlotNumber(pins);
  if (slot == 0) {
    PrintLine("N2K:  Invalid slot for relay action");
    PrintLine("N2K:  Unable to add relay action");
    return false;
  }
  TP = static_cast<uint8_t>(slot - 1);
  PrintLine("N2K:  Adding relay action to " + condition_name + " at TP " + std::to_string(TP));
  return true;
}

void tRelayAction::Perform() {
  PrintLine("N2K:  Performing relay action " + std::to_string(newstate));
  // When no device sits at TP, nothing is set.
  if (tDevice* relay = DeviceManager.GetDevice(TP)) relay->Set(newstate == is_true ? 1 : 0);
}
