/*
 * A relay device checks its bank settings and, only when they are valid, creates and registers its
 * 127502 responder. The responder, Set via SetRelay, and AssignTP each write the relay's state
 * into the MCU's TP table, where the MCU thread sends it on its next pass. A device whose settings
 * were refused reports no value, matches no switch and has no responder.
 */
#include "hw/relay_device.h"

#include <string>

#include "core/config.h"
#include "core/console.h"
#include "hw/device_settings.h"
#include "n2k/pgn_switch.h"

tRelay_Device::tRelay_Device() {
  const int bank_position = SettingInt("cposition");
  const int bank_instance = SettingInt("cinstance");
  // The initial state is read before validation, so even a refused relay holds a defined setting.
  initial_setting = current_setting = GetConfigValue_base("initial") == "On";
  if (bank_position < 1 || bank_position > 28) {
    RefuseSettings(*this, "Relay setting cposition " + std::to_string(bank_position) + " is not 1-28");
    return;
  }
  if (bank_instance < 0 || bank_instance > 255) {
    RefuseSettings(*this, "Relay setting cinstance " + std::to_string(bank_instance) + " is not 0-255");
    return;
  }
  position = static_cast<uint8_t>(bank_position);
  instance = static_cast<uint8_t>(bank_instance);
  responder_ = std::make_unique<tRelay_Responder_127502>(*this);
  // The responder is registered only here; the destructor removes it only if it exists, before the
  // unique_ptr frees it.
  DeviceManager.AddResponder(responder_.get());
}

tRelay_Device::~tRelay_Device() {
  if (responder_) DeviceManager.RemoveResponder(responder_.get());
}

double tRelay_Device::GetValue() {
  if (SettingsRefused(*this)) return Device_No_Value;
  return current_setting ? 1 : 0;
}

bool tRelay_Device::Matches(int bank_instance, int switch_position) const {
  return !SettingsRefused(*this) && bank_instance == instance && switch_position == position;
}

bool tRelay_Device::Set(int newvalue) {
  if (newvalue != 0 && newvalue != 1) return false;
  SetRelay(newvalue == 1);
  return true;
}

void tRelay_Device::SetRelay(bool on) {
  PrintLine("N2K:  Setting relay at TP " + std::to_string(TP) + (on ? " ON" : " OFF"));
  current_setting = on;
  // MCU.SetSwitch ignores a TP at or above MAX_TP, so a relay without a valid TP changes only its
  // own setting.
  MCU.SetSwitch(TP, current_setting);
}

void tRelay_Device::AssignTP(uint8_t tp) {
  TP = tp;
  // Pushing the current state here is what brings the initial setting into the MCU table.
  MCU.SetSwitch(TP, current_setting);
}

void tRelay_Responder_127502::Handle_incoming_N2kMsg(const tN2kMsg& msg) {
  uint8_t bank_instance = 0;
  tN2kBinaryStatus bank = 0;
  if (!ZEL_ParseN2kPGN127502(msg, bank_instance, bank) || bank_instance != responding_device.instance) return;
  const tN2kOnOff field = N2kGetStatusOnBinaryStatus(bank, responding_device.position);
  // Any other field state leaves the relay unchanged; unlike SetRelay, this path prints no console
  // line.
  if (field != N2kOnOff_Off && field != N2kOnOff_On) return;
  responding_device.current_setting = field == N2kOnOff_On;
  MCU.SetSwitch(responding_device.TP, responding_device.current_setting);
}

// Every relay matching the instance and position is set, and the function answers true if at least
// one was.
bool Handle_Relay_Setting(int instance, int position, int status) {
  PrintLine("N2K:  Set relay value at " + std::to_string(instance) + "-" + std::to_string(position) + " to " +
            std::to_string(status));
  if (status != 0 && status != 1) return false;
  bool matched = false;
  for (const auto& pair : DeviceManager.device_list) {
    if (pair->FT != ft_relay) continue;
    auto* relay = dynamic_cast<tRelay_Device*>(pair->Device.get());
    // Set is called before the ||, so it still runs for every later match after one has already
    // matched.
    if (relay != nullptr && relay->Matches(instance, position)) matched = relay->Set(status) || matched;
  }
  return matched;
}
