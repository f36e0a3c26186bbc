#pragma once
// Board GPIO lines through the sysfs interface (root /sys/class/gpio, or
// ZEL_GPIO_SYSFS). A machine without the interface has no board lines: every
// call then fails quietly and reads give false.

#include <span>
#include <string>

std::string GpioRoot();
bool GpioAvailable();  // the root offers "export"
// The root is the kernel's sysfs, not a directory an emulator prepared.
bool GpioRootIsSysfs(const std::string& root);
// What an emulator prepares in a plain directory: "export" and, per line,
// gpioN/{direction,value,edge} (an input at 0 with no edge).
bool MakeEmulatedGpioRoot(const std::string& root, std::span<const int> pins);
std::string GpioValuePath(const std::string& root, int pin);

class tSysfsGpio {
 public:
  // Exports the pin and sets its direction ("in" or "out") and initial value.
  tSysfsGpio(int pin, const char* direction, bool initial_state);
  bool Set(bool state);
  bool Get() const;  // reads the value file, whatever the direction
  // The input edges the kernel reports: "none", "rising", "falling", "both".
  bool SetEdge(const char* edge);
  bool Ok() const { return ok_; }

 private:
  std::string value_path_;
  bool ok_ = false;
};
