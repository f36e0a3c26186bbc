/*
 * Exposes a rule's condition to the device manager as a switch device paired with a binary bank
 * function, and pushes the state to that bank as soon as the action fires. ResolveDependencies
 * builds the pair, hands it to the manager and keeps only borrowed pointers, so it must run before
 * Perform can send. The destructor takes the pair back out of the manager, so the manager never
 * keeps polling a device whose action is gone.
 */
#include "rules/action_binary_status.h"

#include <memory>
#include <string>
#include <utility>

#include "core/config.h"
#include "core/console.h"
#include "hw/device_manager.h"

namespace {

constexpr uint8_t Unknown_State_Status = 1;

}  // namespace

// last_status is set here as a side effect, and Perform reads it right after GetValue, so the
// value and the status it sends come from the same reading.
double tActionConditionDevice::GetReading() {
  const tBaseCondition* condition = action_.condition;
  if (action_.is_disabled || condition == nullptr || condition->State() == is_unknown) {
    last_status = Unknown_State_Status;
    return 0;
  }
  last_status = Device_Status_Good;
  return condition->State() == is_true ? 1 : 0;
}

tBinaryStatusAction::~tBinaryStatusAction() { DeviceManager.RemoveDeviceFunction(function); }

bool tBinaryStatusAction::SaveSettings(tXML_settings* settings) {
  tBaseAction::SaveSettings(settings);
  if (!settings->OK() || key.empty()) {
    PrintLine("N2K:  Unable to register binary status action");
    return false;
  }
  PrintLine("N2K:  Adding binary status action to " + condition_name);
  return true;
}

bool tBinaryStatusAction::ResolveDependencies(const tVariableList& list) {
  DeviceManager.RemoveDeviceFunction(function);  // resolved once per rule set; never twice in the manager
  const std::string previous_base = base_config_path;
  // The config base points at the action's settings block only while the pair is constructed, then
  // the previous path is put back.
  SetConfigBase("ZEL/actions/" + key + "/settings");
  auto new_device = std::make_unique<tActionConditionDevice>(*this);
  auto new_function = std::make_unique<tBinary_Function>();
  base_config_path = previous_base;
  device = new_device.get();
  function = new_function.get();
  DeviceManager.AddDeviceFunction(null_slot, ft_bswitch, std::move(new_device), std::move(new_function));
  // The pair stays registered even when the condition is not found. The device then reports the
  // unknown status, because GetReading checks is_disabled.
  is_disabled = !tBaseAction::ResolveDependencies(list);
  return !is_disabled;
}

void tBinaryStatusAction::Perform() {
  // The manager may have been cleared under the rule set (tests do).
  if (is_disabled || !DeviceManager.Holds(function)) return;
  const double state = device->GetValue();
  function->SendPGNs(state, device->last_status);
}
