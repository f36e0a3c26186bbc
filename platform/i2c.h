#pragma once
// The I2C bus to the MCU: the Linux i2c-dev interface on the board, a fake in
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
};

std::unique_ptr<tI2CBus> MakeLinuxI2CBus();
std::string I2CDevicePath();  // ZEL_I2C or /dev/i2c-1
