#pragma once
// Board GPIO lines through the sysfs interface (root /sys/class/gpio, or
// ZEL_GPIO_SYSFS). A machine without the interface has no board lines: every
// call then fails quietly and reads give false.

#include <string>

std::string GpioRoot();
bool GpioAvailable();  // the root offers "export"

class tSysfsGpio {
 public:
  // Exports the pin and sets its direction ("in" or "out") and initial value.
  tSysfsGpio(int pin, const char* direction, bool initial_state);
  bool Set(bool state);
  bool Get() const;
  bool Ok() const { return ok_; }

 private:
  std::string value_path_;
  bool ok_ = false;
};
