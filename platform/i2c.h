#pragma once
// The I2C bus to the MCU: the Linux i2c-dev interface on the board, the
// emulated MCU's datagram socket where the path is a Unix socket, a fake in
// tests. Three calls are all the MCU link needs.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class tI2CBus {
 public:
  virtual ~tI2CBus() = default;
  // Opens the bus device and selects the slave address; closes any earlier one.
  virtual bool Open(const std::string& path, uint8_t address) = 0;
  virtual bool Write(const uint8_t* data, size_t length) = 0;  // whole message accepted
  virtual int Read(uint8_t* data, size_t length) = 0;          // bytes read, -1 on error
  virtual void Close() = 0;
  // A real board's bus was opened: only then may the watchdog reboot.
  virtual bool IsBoardBus() const { return false; }
};

std::unique_ptr<tI2CBus> MakeLinuxI2CBus();
// The emulated MCU: one datagram per call to the socket at the path, from
// our own socket at "<path>.<pid>"; no answer within 100 ms = failed transfer.
std::unique_ptr<tI2CBus> MakeEmulatedI2CBus();
// The back end the path asks for: emulated for a Unix socket, else i2c-dev.
std::unique_ptr<tI2CBus> MakeI2CBus(const std::string& path);
std::string I2CDevicePath();  // ZEL_I2C or /dev/i2c-1
