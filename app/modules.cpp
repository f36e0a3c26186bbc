#include "app/modules.h"

#include "bridge/bridge_modules.h"
#include "command/command_module.h"
#include "engines/engines_module.h"
#include "hw/hw_modules.h"
#include "n0183/n0183_module.h"
#include "onenet/onenet_module.h"
#include "rules/rules_module.h"

namespace {

// Within each start-up and pass stage, in this order. A stage in which two
// modules work must find them here in the order the gateway's life gives:
//   boot          board, command port, board identity (buses)
//   configure     OneNet, filters, rules, engine selection (before NMEA 0183: a J1587 engine takes the serial port),
//                 NMEA 0183, bus switches, J1587 engine, servers
//   open          tunnels, CAN ports, J1939 link and what listens on it, servers
//   engines (pass) J1939 link, its engines, fuel meters, battery monitors, then the J1587 engine
//   buses (pass)  nodes, stream-client input, own devices
constexpr const tModule* Module_Table[] = {
    &Board_Module,   &Command_Module, &OneNet_Module,  &SmartFilter_Module, &Rules_Module,         &Tunnels_Module,
    &Engines_Module, &N0183_Module,   &Buses_Module,   &J1939_Link_Module,  &Engines_J1939_Module, &DFM_Module,
    &KBM_Module,     &J1587_Module,   &Streams_Module, &Devices_Module,
};

}  // namespace

std::span<const tModule* const> GatewayModules() { return Module_Table; }
