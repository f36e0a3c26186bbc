#include "hw/device.h"

#include <iostream>

void tDevice::Set(int) { std::cout << "N2K: DEBUG DEBUG MISSING SET FUNCTION" << std::endl; }
