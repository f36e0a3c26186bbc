// Start-up: the device and function of every configured slot of the board.
#include <cstdio>
#include <string>

#include "core/config.h"
#include "core/console.h"
#include "hw/device_manager.h"
#include "hw/device_settings.h"
#include "hw/function.h"
#include "hw/mcu.h"
#include "hw/slot_map.h"

namespace {

// Lower-case hex with no "0x" prefix, so 0x1a2 gives "1a2"; eight characters hold the four digits
// a 16-bit word can need, plus the terminator.
std::string Hex(uint16_t word) {
  char text[8];
  std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(word));
  return text;
}

}  // namespace

void ConfigureDeviceFunctions() {
  // Slots come from the board model's slot map; a slot whose dtype is empty or matches no
  // descriptor row is reported and skipped.
  for (const tslotmap_entry& slot : SlotList(MCU.hw_model_number)) {
    const std::string slotname(slot.slotname);
    const std::string slotpath = "ZEL/slots/" + slotname;
    const std::string dtype = configuration.GetText(slotpath + "/dtype");
    const tFunction_descriptor* row = FindDeviceDescriptor(dtype);
    if (row == nullptr) {
      PrintLine("N2K:  Slot " + slotname + " device type " + dtype + " not configured");
      continue;
    }
    // The configuration base must point at this slot's settings before SlotHardwareWord and
    // CreateDevice, which both read relative to it.
    SetConfigBase(slotpath + "/settings");
    const uint16_t hardware_word = SlotHardwareWord();
    PrintLine("N2K:  Configuring " + slotname + " (TP " + std::to_string(slot.TP) + ") as " + dtype + " using " +
              Hex(hardware_word));
    // The TP is configured on the MCU even for a type with no device here; such a slot then joins
    // no manager pair.
    MCU.ConfigureTP(slot.TP, row->CT, hardware_word);
    std::unique_ptr<tDevice> device = CreateDevice(row->FT);
    std::unique_ptr<tFunction> function = CreateFunction(row->FT, device.get());
    // When CreateDevice gives nullptr, the function just made is destroyed here; a null function
    // still joins with its device.
    if (device) DeviceManager.AddDeviceFunction(slot, row->FT, std::move(device), std::move(function));
  }
}
