/*
 * Gives the stack access to a CAN interface. tSimple_SocketCAN owns a tCANPort back end, made on
 * first open by MakeCANPort unless one was set. tNMEA2000_SocketCAN forwards the stack's frame
 * calls to that member and opens it by the stored interface name.
 */
#include "n2k/socketcan_node.h"

#include <cstring>

#include "n2k/group_function_defaults.h"
#include "platform/can_backends.h"

bool tSimple_SocketCAN::CANOpen(const char* port) {
  if (!port_) port_ = MakeCANPort();
  if (!port_) return false;
  // Closing first lets a second open move the node to another interface.
  if (port_->IsOpen()) port_->Close();
  return port_->Open(port);
}

bool tSimple_SocketCAN::CANGetFrame(uint32_t& id, uint8_t& len, uint8_t* buf) {
  // Returns false, with no read, when there is no back end or the port is closed.
  return port_ && port_->IsOpen() && port_->GetFrame(id, len, buf);
}

bool tSimple_SocketCAN::CANSendFrame(uint32_t id, uint8_t len, const uint8_t* buf) {
  return port_ && port_->IsOpen() && port_->SendFrame(id, len, buf);
}

void tSimple_SocketCAN::Close() {
  if (port_) port_->Close();
}

void tNMEA2000_SocketCAN::SetCANPort(const char* name) {
  if (name == nullptr) name = "";
  // strnlen stops at 49 characters, and the 50-byte buffer keeps room for the terminator. A null
  // name is stored as an empty string.
  const size_t n = strnlen(name, MaxPortName);
  std::memcpy(_CANport, name, n);
  _CANport[n] = '\0';
}

// The wait_sent flag is ignored, and the frame is handed straight to the port.
bool tNMEA2000_SocketCAN::CANSendFrame(uint32_t id, uint8_t len, const uint8_t* buf, bool) {
  return SocketCAN.CANSendFrame(id, len, buf);
}

bool tNMEA2000_SocketCAN::CANOpen() { return SocketCAN.CANOpen(_CANport); }

bool tNMEA2000_SocketCAN::CANGetFrame(uint32_t& id, uint8_t& len, uint8_t* buf) {
  return SocketCAN.CANGetFrame(id, len, buf);
}

void tNMEA2000_SocketCAN::AddDefaultGroupFunctionHandlers() {
  AdoptGroupFunctionHandler(std::make_unique<tN2kGroupFunctionHandlerForPGN60928>(this));
  AdoptGroupFunctionHandler(std::make_unique<tN2kGroupFunctionHandlerForPGN126464>(this));
  AdoptGroupFunctionHandler(std::make_unique<tN2kGroupFunctionHandlerForPGN126993>(this));
  AdoptGroupFunctionHandler(std::make_unique<tN2kGroupFunctionHandlerForPGN126996>(this));
  AdoptGroupFunctionHandler(std::make_unique<tN2kGroupFunctionHandlerForPGN126998>(this));
}
