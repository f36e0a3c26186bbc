#pragma once
// The engine and accessory gateways: which one the secondary CAN controller
// and the serial port serve, and their places in start-up and the loop. The
// J1939 link comes first, then what listens on it (engines, fuel meters,
// battery monitors), then the J1587 engine on the serial port.

#include "core/module.h"

// From the configuration at start-up, read-only afterwards.
extern bool J1939_Gateway_Enabled;
extern bool J1587_Gateway_Enabled;
extern bool Digital_Sensor_Gateway_Enabled;

extern const tModule Engines_Module;        // the gateway selection
extern const tModule J1939_Link_Module;     // the link on can1
extern const tModule Engines_J1939_Module;  // engines on the link
extern const tModule DFM_Module;            // fuel-flow meters on the link
extern const tModule KBM_Module;            // battery monitors on the link
extern const tModule J1587_Module;          // the engine on the serial port
