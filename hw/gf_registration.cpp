// Where the responders and group-function handlers join at start-up.
#include <memory>

#include "hw/clock_responder.h"
#include "hw/device_manager.h"
#include "hw/gf_handlers.h"
#include "n2k/nmea2000.h"

// The relay command handler is added only when a relay slot is active, so without relays 127501
// commands are handled by the framework's default.
void tDeviceManager::AddGroupFunctionCommandHandlers(tNMEA2000& node) {
  if (!active_relays) return;
  AddGroupFunctionHandler(node,
                          std::make_unique<tZEL_N2kGroupFunctionHandlerForPGN127501>(&node, Handle_Relay_Setting));
}

// Runs once the slots are configured, which the relay check above depends on. The clock responder
// comes first, then the relay handler, then the label, alert-text and windlass-reset handlers.
void AddResponders(tNMEA2000& node) {
  DeviceManager.AddResponder(&Clock_Responder);
  DeviceManager.AddGroupFunctionCommandHandlers(node);
  DeviceManager.AddGroupFunctionHandler(node, std::make_unique<tZEL_N2kGroupFunctionHandlerForPGN130060>(&node));
  DeviceManager.AddGroupFunctionHandler(node, std::make_unique<tZEL_N2kGroupFunctionHandlerForPGN126985>(&node));
  // The windlass handler takes its default reset function, ClearWindlassRodes.
  DeviceManager.AddGroupFunctionHandler(node, std::make_unique<tZEL_N2kGroupFunctionHandlerForPGN128777>(&node));
}
