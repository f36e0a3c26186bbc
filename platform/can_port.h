#pragma once
// One CAN interface, opened by name: a Linux SocketCAN raw socket on the
// board, or the emulated bus (a directory of UDP endpoints on 127.0.0.1) on a
// machine whose kernel has no CAN sockets or when ZEL_VCAN_DIR is set.
// Nothing outside platform/ includes a Linux CAN header.

#include <cstdint>
#include <memory>

constexpr uint32_t CAN_Extended_Frame_Flag = 0x80000000U;
constexpr uint32_t CAN_Id_Mask = 0x1FFFFFFFU;  // CAN_ERR_MASK

class tCANPort {
 public:
  virtual ~tCANPort() = default;
  // Opens the named interface, non-blocking. Failures write one line to
  // standard error ("Failed CAN socket", "Failed CAN ioctl <port>",
  // "Failed CAN bind", ...) and answer false.
  virtual bool Open(const char* port) = 0;
  // One received frame, never blocking: the raw id (flags included), the
  // length code and 8 data bytes.
  virtual bool GetFrame(uint32_t& id, uint8_t& len, uint8_t* buf) = 0;
  // Writes one extended frame (the flag is added here); len at most 8.
  virtual bool SendFrame(uint32_t id, uint8_t len, const uint8_t* buf) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
};

// The back end for this machine: SocketCAN when the kernel offers CAN
// sockets and ZEL_VCAN_DIR is unset, otherwise the emulated bus.
std::unique_ptr<tCANPort> MakeCANPort();

// True when the named interface can be opened on this machine.
bool CANbus_Available(const char* port);
