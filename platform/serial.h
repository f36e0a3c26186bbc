#pragma once
// The board's serial port (NMEA 0183 or J1587): POSIX termios on a path, raw
// 8N1, never blocking. Readers poll GetChar, or wait on Descriptor() with the
// service loop. Writes never block either: what the port cannot take at once
// waits in a bounded buffer and goes out on later calls; a text that does not
// fit there whole is dropped (never half a sentence) and counted. The port
// takes text as fast as it is given: pacing it to the line's rate is the
// writer's (NMEA 0183 sentences: tN0183Serial).
//
// One thread: the service loop.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// ZEL_SERIAL or /dev/serial0.
std::string SerialDevicePath();

class tSerial {
 public:
  static constexpr size_t Output_Buffer_Size = 4096;

  tSerial() = default;
  ~tSerial();
  tSerial(const tSerial&) = delete;
  tSerial& operator=(const tSerial&) = delete;

  // Closes any open port first. False for a path that cannot be opened, is not
  // a terminal, or a baud rate other than 4800, 9600, 19200, 38400, 57600 or 115200.
  bool Open(const std::string& devicepath, int baud);
  bool is_open() const { return handle >= 0; }
  // The next received byte, or -1 when none is waiting or the port is closed.
  int GetChar();
  // Queues the text whole or not at all; false when it was dropped or the port is closed.
  bool Write(std::string_view text);
  // Sends what the port could not take before; true when nothing is held
  // back (false as well on a closed port).
  bool SendPending();
  // Drops what was received and not yet read.
  void FlushInput();
  // True when it closed an open port.
  bool Close();

  int Descriptor() const { return handle; }
  uint64_t DroppedWrites() const { return dropped_writes_; }

  std::string buffer;  // for the readers built on the port; cleared on open
  int handle = -1;

 private:
  std::array<uint8_t, 256> in_{};
  size_t in_pos_ = 0;
  size_t in_len_ = 0;
  std::array<char, Output_Buffer_Size> out_{};
  size_t out_len_ = 0;
  uint64_t dropped_writes_ = 0;
};
