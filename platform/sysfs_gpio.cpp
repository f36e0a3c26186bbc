/*
 * Drives GPIO lines by writing and reading small text files under the GPIO root: the constructor
 * exports a pin whose gpioN directory is missing, records its value file's path and writes
 * direction and initial value; Set, Get and SetEdge then work from that path.
 */
#include "platform/sysfs_gpio.h"

#include <linux/magic.h>
#include <sys/statfs.h>

#include <filesystem>
#include <fstream>

#include "platform/paths.h"

namespace {
bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  if (!out) return false;
  out << text;
  out.flush();
  // The stream state after the flush tells whether the text reached the file.
  return static_cast<bool>(out);
}
}  // namespace

std::string GpioRoot() { return EnvPath("ZEL_GPIO_SYSFS", "/sys/class/gpio"); }

bool GpioAvailable() {
  std::error_code error;
  return std::filesystem::exists(GpioRoot() + "/export", error);
}

tSysfsGpio::tSysfsGpio(int pin, const char* direction, bool initial_state) {
  // Without an export file value_path_ stays empty, so Set and SetEdge return false and Ok stays
  // false.
  if (!GpioAvailable()) return;
  const std::string root = GpioRoot();
  const std::string dir = root + "/gpio" + std::to_string(pin);
  std::error_code error;
  if (!std::filesystem::exists(dir, error)) WriteFile(root + "/export", std::to_string(pin));
  value_path_ = GpioValuePath(root, pin);
  ok_ = WriteFile(dir + "/direction", direction);
  // Only a direction starting with 'i' skips the initial value; any other direction writes it.
  if (ok_ && direction[0] != 'i') ok_ = Set(initial_state);
}

bool GpioRootIsSysfs(const std::string& root) {
  struct statfs info;
  return ::statfs(root.c_str(), &info) == 0 && info.f_type == SYSFS_MAGIC;
}

std::string GpioValuePath(const std::string& root, int pin) { return root + "/gpio" + std::to_string(pin) + "/value"; }

bool MakeEmulatedGpioRoot(const std::string& root, std::span<const int> pins) {
  std::error_code error;
  std::filesystem::create_directories(root, error);
  bool ok = WriteFile(root + "/export", "");
  for (const int pin : pins) {
    const std::string dir = root + "/gpio" + std::to_string(pin);
    std::filesystem::create_directories(dir, error);
    // ok stays on the right of && so a failed pin still lets every later pin be written, while any
    // failure keeps the result false.
    ok = WriteFile(dir + "/direction", "in\n") && WriteFile(dir + "/value", "0\n") &&
         WriteFile(dir + "/edge", "none\n") && ok;
  }
  return ok;
}

bool tSysfsGpio::SetEdge(const char* edge) {
  return !value_path_.empty() && WriteFile(value_path_.substr(0, value_path_.rfind('/')) + "/edge", edge);
}

bool tSysfsGpio::Set(bool state) { return !value_path_.empty() && WriteFile(value_path_, state ? "1" : "0"); }

bool tSysfsGpio::Get() const {
  std::ifstream in(value_path_);
  char c = '0';
  return in.get(c) && c == '1';
}
