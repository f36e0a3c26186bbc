#include "app/modules.h"

#include "bridge/bridge_modules.h"
#include "command/command_module.h"
#include "engines/engines_module.h"
#include "hw/hw_modules.h"
#include "n0183/n0183_module.h"
#include "onenet/onenet_module.h"

namespace {

// Within each start-up and pass stage, in this order. A stage in which two
// modules work must find them here in the order the gateway's life gives:
//   boot          board, command port, board identity (buses)
//   configure     OneNet, filters, NMEA 0183, bus switches, engine selection, servers
//   open          tunnels, CAN ports, servers
//   buses (pass)  nodes, stream-client input, own devices
constexpr const tModule* Module_Table[] = {
    &Board_Module,   &Command_Module, &OneNet_Module,  &SmartFilter_Module, &Tunnels_Module,
    &N0183_Module,   &Buses_Module,   &Engines_Module, &Streams_Module,     &Devices_Module,
};

}  // namespace

std::span<const tModule* const> GatewayModules() { return Module_Table; }
