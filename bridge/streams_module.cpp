// The network streams: the hub's clients, the TCP and UDP servers and the
// gateway link.
#include <string>

#include "bridge/bridge_hub.h"
#include "bridge/bridge_modules.h"
#include "bridge/client_link.h"
#include "bridge/side/nodes.h"
#include "bridge/stream_servers.h"
#include "core/config.h"
#include "core/console.h"
#include "hw/board_lines.h"
#include "platform/wait.h"

bool Server_Functions_Enabled = false;

namespace {

void ConfigureServers() {
  Server_Functions_Enabled = configuration.CheckValue("ZEL/bus/server", "True");
  if (!Server_Functions_Enabled) PrintLine("N2K:  N2K Server functions not enabled");
}

void StartServers() {
  // Every frame of the primary bus, received or sent, reaches the raw stream clients.
  NMEA2000_CAN->RawFrameTap = [](uint32_t id, uint8_t len, const uint8_t* data) {
    Bridge_Hub.DistributeMessage(id, len, data);
  };
  Bridge_Hub.ActivityLed = FlashStreamLed;
  StartNetworkServers(Server_Functions_Enabled);
}

void ReadClients() { Bridge_Hub.ProcessIncomingMessages(); }

void AddClientInput(tWaitSet& set) { set.Add(Bridge_Hub.InputDescriptor()); }

// An address, or address:port; empty stops linking.
bool Command_FWD(std::string_view parameter, tReply&) {
  Client_N2K.SetServerIP(std::string(parameter));
  return true;
}

using enum tWhen;
using enum tRunsOn;

constexpr tStartHook Start_Hooks[] = {
    {tStartStage::configure, ConfigureServers},
    {tStartStage::open, StartServers},
};
constexpr tPassHook Pass_Hooks[] = {{tPassStage::buses, ReadClients}};
constexpr tCommand Commands[] = {Command("FWD", loop, service_loop, Command_FWD)};

}  // namespace

const tModule Streams_Module{.name = "streams",
                             .start = Start_Hooks,
                             .pass = Pass_Hooks,
                             .wait_sources = AddClientInput,
                             .commands = Commands,
                             .stop = StopNetworkServers};
