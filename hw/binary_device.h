#pragma once
// A switch or run-detector input: 1 when the input differs from "invert".

#include "hw/device.h"

class tBinary_Device : public tDevice {
 public:
  tBinary_Device();  // reads "invert"
  double GetReading() override;
  double GetValue() override { return GetReading(); }

  bool invert = false;
};
