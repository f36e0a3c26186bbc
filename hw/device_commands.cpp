#include "hw/device_commands.h"

#include <charconv>
#include <string>

#include "core/console.h"
#include "core/utils.h"
#include "hw/clock_responder.h"
#include "hw/device_manager.h"
#include "hw/mcu.h"
#include "hw/slot_map.h"
#include "hw/windlass_reset.h"

namespace {

constexpr size_t Device_Number_Digits = 2;
constexpr size_t Value_Start = Device_Number_Digits + 1;  // after the separator

// The whole text as a decimal integer.
bool WholeInt(std::string_view text, int& value) {
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && stop == end && !text.empty();
}

}  // namespace

bool Command_SETVALUE(std::string_view parameter, tReply&) {
  // The parameter runs to the end of the request, line end included.
  const std::string_view text = Trimmed(parameter);
  int number = 0;
  int value = 0;
  if (text.size() <= Value_Start || !WholeInt(text.substr(0, Device_Number_Digits), number) ||
      !WholeInt(text.substr(Value_Start), value)) {
    return false;
  }
  // Counted over the slots' devices only: devices without a slot (the fuel
  // meters' engines) join the manager before the slots do.
  if (number < 1) return false;
  for (const auto& pair : DeviceManager.device_list) {
    if (pair->slotnumber == null_slot.slotnumber) continue;
    // A device that takes no such setting (or none at all) did nothing: F.
    if (--number == 0) return pair->Device->Set(value);
  }
  return false;
}

bool Command_WINDLASS(std::string_view parameter, tReply&) {
  const std::string_view name = Trimmed(parameter);
  PrintLine(std::string("N2K:  RESET windlass command received ").append(name));
  const tslotmap_entry* entry = nullptr;
  for (const tslotmap_entry& slot : SlotList(MCU.hw_model_number)) {
    if (slot.slotname == name) entry = &slot;
  }
  return entry != nullptr && ClearWindlassRodeOnTP(entry->TP);
}

bool Command_DATETIME(std::string_view, tReply& reply) {
  if (!Clock_Responder.Known()) return false;
  reply.pair_SendSocket(Clock_Responder.GetDate(), Clock_Responder.GetTime());
  return true;
}

bool Command_SLOTS(std::string_view, tReply& reply) {
  nlohmann::json slots = nlohmann::json::object();
  for (const auto& pair : DeviceManager.device_list) {
    tDevice& device = *pair->Device;
    const double reading = device.GetReading();
    const double value = device.GetValue();
    slots[std::to_string(pair->slotnumber)] = {
        {"reading", FixedText(reading)}, {"value", FixedText(value)}, {"status", std::to_string(device.last_status)}};
  }
  reply.SendJSON(slots);
  return true;
}
