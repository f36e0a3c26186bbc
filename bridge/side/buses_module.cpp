// The two bus sides: the board's identity their NAMEs come from, the bus
// switches, the CAN ports, both nodes, their receive loops and tracker
// cleaning, and the commands that act on the nodes.
#include <chrono>
#include <string>
#include <thread>

#include "bridge/bridge_modules.h"
#include "bridge/side/nodes.h"
#include "bridge/side/stats_report.h"
#include "bridge/side/zel_device.h"
#include "core/config.h"
#include "core/console.h"
#include "core/loop_tasks.h"
#include "core/process_state.h"
#include "core/utils.h"
#include "hw/board_lines.h"
#include "platform/board_serial.h"
#include "platform/wait.h"

bool Bridging_N2K_Enabled = false;

namespace {

constexpr uint32_t Heartbeat_Off_Interval = Max_Heartbeat_Interval;
constexpr auto Reclaim_Pause = std::chrono::seconds(10);

void ReadBoardSerial() {
  RPi_Serial_Number = ReadBoardSerialNumber();
  RPi_Serial_Text = Make4ByteHex(RPi_Serial_Number);
  PrintLine("N2K:  Serial number is " + RPi_Serial_Text);
}

void ConfigureBus() {
  BUS_ENABLED = configuration.CheckValue("ZEL/bus/enabled", "True");
  if (!BUS_ENABLED) PrintLine("N2K:  NMEA bus not enabled");
  const bool terminate_primary = configuration.CheckValue("ZEL/bus/terminate", "True");
  if (terminate_primary) PrintLine("N2K:  NMEA primary bus termination enabled");
  const bool terminate_secondary = configuration.CheckValue("ZEL/bus/bridge_terminate", "True");
  if (terminate_secondary) PrintLine("N2K:  NMEA secondary bus termination enabled");
  SetBusTermination(terminate_primary, terminate_secondary);
  Bridging_N2K_Enabled = configuration.GetText("ZEL/bus/bridge_type") == "N2K";
}

void OpenCANPorts() {
  // Every frame read or written on a CAN port flashes the blue LED.
  NMEA2000_CAN->ActivityLed = FlashCanLed;
  NMEA2000_BR->ActivityLed = FlashCanLed;
  SelectCANPorts(Bridging_N2K_Enabled);
}
void StartPrimaryNode() { Initialize_ZEL_Device(*NMEA2000_CAN, local_side, configuration); }
void StartSecondaryNode() { Initialize_ZEL_Device(*NMEA2000_BR, bridge_side, configuration); }

void ResetDeviceLists() {
  NMEA2000_CAN->ResetDeviceList();
  NMEA2000_BR->ResetDeviceList();
}

void Ready() {
  ResetDeviceLists();
  StartStatsClock();
}

// Received messages reach the side handlers from inside these calls.
void ParseBuses() {
  NMEA2000_CAN->ParseMessages();
  NMEA2000_BR->ParseMessages();
}

void CleanTrackers() {
  NMEA2000_CAN->PGNs.Clean_PGNList();
  NMEA2000_BR->PGNs.Clean_PGNList();
}

void AddPorts(tWaitSet& set) {
  for (const tGateway_NMEA2000* node : {NMEA2000_CAN, NMEA2000_BR}) {
    const tCANPort* port = node->SocketCAN.Port();
    if (!port || !port->IsOpen()) continue;
    set.Add(port->Descriptor());
    if (port->HasBufferedFrames()) set.MarkReady();
  }
}

bool Command_CLEAR(std::string_view, tReply&) {
  ResetDeviceLists();
  return true;
}

void SetHeartbeats(uint32_t interval_ms) {
  NMEA2000_CAN->SetHeartbeatInterval(interval_ms, false, -1);
  NMEA2000_BR->SetHeartbeatInterval(interval_ms, false, -1);
}

// Runs on the connection's thread: the loop keeps its watchdog, timers and
// serial work going in its reduced mode while the claim waits.
bool Command_RECLAIM(std::string_view, tReply&) {
  SOFT_STOP = true;
  const bool silenced = LoopTasks.RunOnLoop([] { SetHeartbeats(Heartbeat_Off_Interval); });
  std::this_thread::sleep_for(Reclaim_Pause);
  const bool claimed = LoopTasks.RunOnLoop([] { NMEA2000_CAN->SendIsoAddressClaim(0xFF, 0); });
  SOFT_STOP = false;
  const bool restored = LoopTasks.RunOnLoop([] { SetHeartbeats(Heartbeat_Interval_Milliseconds); });
  return silenced && claimed && restored;
}

using enum tWhen;
using enum tRunsOn;

constexpr tStartHook Start_Hooks[] = {
    {tStartStage::boot, ReadBoardSerial},
    {tStartStage::configure, ConfigureBus},
    {tStartStage::open, OpenCANPorts},
    {tStartStage::primary_node, StartPrimaryNode},
    {tStartStage::secondary_node, StartSecondaryNode},
    {tStartStage::ready, Ready},
};
constexpr tPassHook Pass_Hooks[] = {
    {tPassStage::buses, ParseBuses},
    {tPassStage::clean, CleanTrackers},
};
constexpr tCommand Commands[] = {
    Command("CLEAR", loop, service_loop, Command_CLEAR),
    Command("RECLAIM", loop, connection, Command_RECLAIM),
    Command("STATS", loop, service_loop, Command_STATS),
};

}  // namespace

// A signal stops the gateway as EXIT does: what the bus logs hold reaches
// their files before exit.
const tModule Buses_Module{.name = "buses",
                           .start = Start_Hooks,
                           .pass = Pass_Hooks,
                           .wait_sources = AddPorts,
                           .commands = Commands,
                           .stop = FlushBusLogs};
