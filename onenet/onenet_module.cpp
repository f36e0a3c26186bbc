// OneNet as the gateway runs it: the switches and the master key from the
// configuration, the secondary node turned into the OneNet node, the peer
// check and device print of the service loop, and the ONENET report.
#include "onenet/onenet_module.h"

#include <chrono>
#include <iostream>
#include <memory>
#include <string>

#include "bridge/side/nodes.h"
#include "core/config.h"
#include "core/console.h"
#include "core/timer.h"
#include "onenet/onenet_keys.h"
#include "onenet/onenet_sockets.h"
#include "onenet/unicast_gateway.h"
#include "platform/wait.h"

bool b_OneNetEnabled = false;
bool b_OneNetActive = false;

namespace {

tOneNet_Sockets OneNet_Sockets;
tTimer Peer_Check_Timer{std::chrono::milliseconds(251)};
tTimer Device_Print_Timer{std::chrono::seconds(30)};

void ConfigureOneNet() {
  const std::string enabled = configuration.GetText("ZEL/onenet/is_enabled");
  b_OneNetEnabled = enabled == "True";
  PrintLine("N2K: OneNet enabled: " + enabled);
  b_OneNetActive = false;
  if (!b_OneNetEnabled) return;
  OneNet_Master_Key.SetState(configuration.GetText("ZEL/onenet/state"));
  b_OneNetActive = configuration.CheckValue("ZEL/onenet/is_active", "True");
  if (OneNet_Master_Key.is_paired && !OneNet_Master_Key.load()) {
    PrintLine("OneNet: Unable to load OneNet Master Key!");
  }
  if (!b_OneNetActive) {
    PrintLine("OneNet: Onenet is NOT ACTIVE");
    return;
  }
  std::cout << "OneNet: OneNet is ACTIVE / ";
  if (OneNet_Master_Key.is_open) PrintLine("OPEN");
  if (OneNet_Master_Key.is_unpaired) PrintLine("UNPAIRED");
  if (OneNet_Master_Key.is_paired) PrintLine("PAIRED");
}

void Deliver(const tN2kMsg& msg) { NMEA2000_BR->ZEL_HandleParsedMessage(msg); }
uint16_t SequenceCount(const tN2kMsg& msg) { return NMEA2000_BR->SentPGNs.SavePGN(msg); }

// Between the two nodes: the secondary node becomes the OneNet node before it
// opens, so it claims address 1 with the OneNet function on the network.
void StartOneNet() {
  if (!b_OneNetEnabled) {
    PrintLine("N2K:  OneNet is Disabled ");
    if (UnicastGateway) UnicastGateway->ClearAllDevices();
    return;
  }
  PrintLine(std::string("N2K:  Initializing OneNet, active: ") + (b_OneNetActive ? "1" : "0"));
  NMEA2000_BR->is_OneNet = b_OneNetActive;
  if (!b_OneNetActive) return;
  const uint16_t port = OneNetPort();
  GSA_SA_Manager.emplace();
  UnicastGateway = std::make_unique<tOneNet_Unicast_Gateway>(
      OneNet_Sockets, OneNet_Master_Key, *GSA_SA_Manager,
      tOneNet_Node_Hooks{.deliver = Deliver, .sequence_count = SequenceCount});
  UnicastGateway->start_server(port);
  // A socket that cannot be opened leaves OneNet quiet, not the gateway down.
  OneNet_Sockets.OpenUnicast(OneNetInterface(), port);
  if (OneNet_Sockets.OpenMulticast(OneNetMulticastPort()))
    UnicastGateway->gateway_port = OneNet_Sockets.MyAddress().port;
  NMEA2000_BR->OneNetTransmit = [](const tN2kMsg& msg) { UnicastGateway->TransmitOneNetPGN(msg); };
  NMEA2000_BR->OneNetParse = [] { UnicastGateway->ParseOneNetMessages(); };
}

bool Running() { return b_OneNetEnabled && b_OneNetActive && UnicastGateway; }

void CheckOneNet() {
  if (!Running()) return;
  if (Device_Print_Timer.ReadyReset()) UnicastGateway->PrintAttachedDevices();
  if (Peer_Check_Timer.ReadyReset()) UnicastGateway->CheckPeers();
}

void AddSockets(tWaitSet& set) {
  if (!Running()) return;
  set.Add(OneNet_Sockets.UnicastDescriptor());
  set.Add(OneNet_Sockets.MulticastDescriptor());
}

// The peers, newest first; null without any.
bool Command_ONENET(std::string_view parameter, tReply& reply) {
  if (!parameter.starts_with('G')) return false;
  nlohmann::json peers;  // null
  if (UnicastGateway) {
    for (const auto& peer : UnicastGateway->Devices()) {
      peers.push_back({{"address", peer->client.addr}, {"status", peer->multicast_SA.valid ? "Connected" : ""}});
    }
  }
  reply.SendJSON(peers);
  return true;
}

void StopOneNet() {
  if (UnicastGateway) UnicastGateway->ClearAllDevices();
  OneNet_Sockets.Close();
}

using enum tWhen;
using enum tRunsOn;

constexpr tStartHook Start_Hooks[] = {
    {tStartStage::configure, ConfigureOneNet},
    {tStartStage::network, StartOneNet},
};
constexpr tPassHook Pass_Hooks[] = {{tPassStage::network, CheckOneNet}};
constexpr tCommand Commands[] = {Command("ONENET", loop, service_loop, Command_ONENET)};

}  // namespace

const tModule OneNet_Module{.name = "onenet",
                            .start = Start_Hooks,
                            .pass = Pass_Hooks,
                            .wait_sources = AddSockets,
                            .commands = Commands,
                            .stop = StopOneNet};
