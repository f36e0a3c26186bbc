#pragma once
// The board's two places in start-up and the loop: the board itself and its
// microcontroller, first of all; the gateway's own sensor devices, once the
// ports and servers are up.

#include "core/module.h"

extern const tModule Board_Module;
extern const tModule Devices_Module;
