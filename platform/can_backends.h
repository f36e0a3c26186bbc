#pragma once
// Which CAN back end serves an interface on this machine: SocketCAN when the
// kernel offers CAN sockets and ZEL_VCAN_DIR is unset, otherwise the emulated
// bus.

#include <memory>

#include "platform/can_port.h"

// A closed port of this machine's back end.
std::unique_ptr<tCANPort> MakeCANPort();

// True when the named interface can be opened on this machine.
bool CANbus_Available(const char* port);

// The SocketCAN back end on its own (MakeCANPort picks it on the board).
std::unique_ptr<tCANPort> MakeSocketCANPort();
// The kernel lets this process create a raw CAN socket.
bool KernelHasCANSockets();
// A raw CAN socket can be created and the name resolves to an interface.
bool SocketCANAvailable(const char* port);
