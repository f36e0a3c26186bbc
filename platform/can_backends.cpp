/*
 * Sends CAN port creation and availability checks to either the emulated bus or SocketCAN, with
 * both using the same choice.
 */
#include "platform/can_backends.h"

#include <cstdlib>

#include "platform/can_emulated.h"

namespace {

bool UseEmulatedBus() {
  const char* dir = std::getenv("ZEL_VCAN_DIR");
  if (dir != nullptr && *dir != '\0') return true;
  // The kernel probe runs once per process, but the environment variable is read again on every
  // call.
  static const bool kernel_has_can = KernelHasCANSockets();
  return !kernel_has_can;
}

}  // namespace

std::unique_ptr<tCANPort> MakeCANPort() {
  if (UseEmulatedBus()) return std::make_unique<tEmulatedCANPort>(EmulatedBusRoot());
  return MakeSocketCANPort();
}

bool CANbus_Available(const char* port) {
  if (UseEmulatedBus()) return EmulatedBusAvailable(EmulatedBusRoot(), port);
  return SocketCANAvailable(port);
}
