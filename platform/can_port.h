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

  // Writes one frame whose id carries its own flags, so tools can write
  // standard (11-bit) frames too. The default takes extended frames only.
  virtual bool SendRawFrame(uint32_t can_id, uint8_t len, const uint8_t* buf) {
    return (can_id & CAN_Extended_Frame_Flag) != 0 && SendFrame(can_id & CAN_Id_Mask, len, buf);
  }
  // A descriptor that polls readable (POLLIN) when a frame may be waiting,
  // for programs that sleep between frames; -1 when there is none.
  virtual int Descriptor() const { return -1; }
  // Frames already taken from the descriptor and not yet read: a sleeper
  // must not wait for the descriptor then.
  virtual bool HasBufferedFrames() const { return false; }
};
