#include "platform/sysfs_gpio.h"

#include <filesystem>
#include <fstream>

#include "platform/paths.h"

namespace {
bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  if (!out) return false;
  out << text;
  out.flush();
  return static_cast<bool>(out);
}
}  // namespace

std::string GpioRoot() { return EnvPath("ZEL_GPIO_SYSFS", "/sys/class/gpio"); }

bool GpioAvailable() {
  std::error_code error;
  return std::filesystem::exists(GpioRoot() + "/export", error);
}

tSysfsGpio::tSysfsGpio(int pin, const char* direction, bool initial_state) {
  if (!GpioAvailable()) return;
  const std::string root = GpioRoot();
  const std::string dir = root + "/gpio" + std::to_string(pin);
  std::error_code error;
  if (!std::filesystem::exists(dir, error)) WriteFile(root + "/export", std::to_string(pin));
  value_path_ = dir + "/value";
  ok_ = WriteFile(dir + "/direction", direction);
  if (ok_ && direction[0] != 'i') ok_ = Set(initial_state);
}

bool tSysfsGpio::Set(bool state) { return !value_path_.empty() && WriteFile(value_path_, state ? "1" : "0"); }

bool tSysfsGpio::Get() const {
  std::ifstream in(value_path_);
  char c = '0';
  return in.get(c) && c == '1';
}
