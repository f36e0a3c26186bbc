#pragma once
// The engine and accessory gateways: which one the secondary CAN controller
// and the serial port serve. The J1939 link, the engine gateways, DFM and KBM
// join this module as they are built.

#include "core/module.h"

// From the configuration at start-up, read-only afterwards.
extern bool J1939_Gateway_Enabled;
extern bool J1587_Gateway_Enabled;
extern bool Digital_Sensor_Gateway_Enabled;

extern const tModule Engines_Module;
