/*
 * Drives the MCU bus through the i2c-dev character device. Open selects the slave address on the
 * opened file, and each later write or read is one transfer to that address.
 */
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/i2c.h"
#include "platform/paths.h"

namespace {

class tLinuxI2CBus : public tI2CBus {
 public:
  ~tLinuxI2CBus() override { Close(); }

  bool Open(const std::string& path, uint8_t address) override {
    Close();
    fd_ = ::open(path.c_str(), O_RDWR);
    if (fd_ < 0) return false;
    // The forcing variant selects the address even when a kernel driver already claims it.
    if (::ioctl(fd_, I2C_SLAVE_FORCE, static_cast<long>(address)) < 0) {
      Close();
      return false;
    }
    // board_ is set only after the address was selected, and Close never clears it.
    board_ = true;
    return true;
  }

  bool Write(const uint8_t* data, size_t length) override {
    return fd_ >= 0 && ::write(fd_, data, length) == static_cast<ssize_t>(length);
  }

  // A closed bus answers -1; otherwise read's byte count, or its -1, is passed through.
  int Read(uint8_t* data, size_t length) override { return fd_ < 0 ? -1 : static_cast<int>(::read(fd_, data, length)); }

  void Close() override {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  bool IsBoardBus() const override { return board_; }

 private:
  int fd_ = -1;
  bool board_ = false;  // stays once the slave address was selected on a device
};

}  // namespace

std::unique_ptr<tI2CBus> MakeLinuxI2CBus() { return std::make_unique<tLinuxI2CBus>(); }

std::string I2CDevicePath() { return EnvPath("ZEL_I2C", "/dev/i2c-1"); }
