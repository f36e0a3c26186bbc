/*
 * Wires the NMEA 0183 gateway into the program's start and pass hooks. At the configure stage
 * ConfigureN0183Switches reads the switches, opens the serial port at 4800 or 38400 baud unless
 * the J1587 engine gateway holds it, and, when the gateway is active, builds the converters for
 * both directions. Each serial pass hands waiting sentences to the bridge hub and then sends paced
 * output. The clean stage ages both trackers, and the port's descriptor is waited on only while it
 * is open and listening.
 */
#include "n0183/n0183_module.h"

#include <algorithm>

#include "bridge/bridge_hub.h"
#include "bridge/side/nodes.h"
#include "core/config.h"
#include "core/console.h"
#include "engines/engines_module.h"
#include "n0183/n0183_pgn_lists.h"
#include "n0183/n0183_preference.h"
#include "n0183/n0183_sources.h"
#include "n0183/n0183_to_n2k.h"
#include "n0183/n0183_tracker.h"
#include "n0183/n2k_to_n0183.h"
#include "platform/serial.h"
#include "platform/wait.h"

bool N0183_serial_is_active = false;
bool N0183_serial_high_speed = false;
bool N0183_talker_active = false;
bool N0183_listener_active = false;
bool N0183_echo_active = false;
bool N0183_gateway_is_active = false;
std::string N0183_ZEL_Source = "ZQ";

// The lists are cleared first and the callback is installed before the load, so the PGNs the load
// announces land in fresh lists and a reload keeps none from before.
bool LoadN0183Conversions(bool inbound) {
  N0183_PGN_Lists.Clear();
  configuration.AnnounceN0183PGN = [](long pgn, bool transmit) { N0183_PGN_Lists.Announce(pgn, transmit); };
  const bool loaded = configuration.Load0183Configuration();
  // Both nodes get the lists even when the load failed.
  for (tNMEA2000* node : {static_cast<tNMEA2000*>(NMEA2000_CAN), static_cast<tNMEA2000*>(NMEA2000_BR)}) {
    N0183_PGN_Lists.ApplyTo(*node);
  }
  if (loaded && inbound) {
    Initialize_N0183_In_Handlers();
    N0183_Preferences.Clear();
    // A configured failover below 1, such as 0 or a negative number, becomes 1.
    N0183_Preferences.SetFailover(static_cast<uint32_t>(
        std::max(1, configuration.GetInt("ZEL/n0183/preferred_failover", tN0183Preferences::Default_Failover_s))));
    for (const std::string& entry : configuration.N0183_preferred) N0183_Preferences.Add(entry);
  }
  // ConfigureN0183Switches does not call this with false: it loads once for inbound and then
  // builds the outbound handlers itself, so the file is read only once.
  if (loaded && !inbound) Initialize_N0183_Out_Handlers();
  return loaded;
}

namespace {

// Values are compared exactly.
void ConfigureN0183Switches() {
  const std::string serial_type = configuration.GetText("ZEL/n0183/serial_type");
  N0183_serial_is_active = serial_type == "N0183" || serial_type == "N0183HS";
  N0183_serial_high_speed = serial_type == "N0183HS";
  N0183_talker_active = configuration.CheckValue("ZEL/n0183/talk_active", "Enable");
  N0183_listener_active = configuration.CheckValue("ZEL/n0183/listen_active", "Enable");
  N0183_echo_active = configuration.CheckValue("ZEL/n0183/echo", "Enable");
  N0183_ZEL_Source = configuration.GetText("ZEL/n0183/prefix", "ZQ");
  N0183_gateway_is_active = configuration.CheckValue("ZEL/n0183/is_active", "True");
  // The J1587 gateway takes the same port, so the port is left closed here and ReadSerialPort
  // leaves it alone too.
  if (N0183_serial_is_active && J1587_Gateway_Enabled) {
    PrintLine("N2K:  N0183 serial port not opened: it serves the J1587 engine gateway");
  } else if (N0183_serial_is_active && !N0183Serial.Open(SerialDevicePath(), N0183_serial_high_speed ? 38400 : 4800)) {
    PrintLine("N2K:  Unable to open N0183 serial port");
  }
  // An inactive gateway still has its switches and port set, but no conversions are loaded.
  if (!N0183_gateway_is_active) return;
  if (!LoadN0183Conversions(true)) {
    PrintLine("N2K:  Error loading NMEA 0183 conversion configuration");
    return;
  }
  Initialize_N0183_Out_Handlers();
}

void DistributeSerialSentence(tZEL_N0183msg& msg) { Bridge_Hub.DistributeMessage(msg, N0183_from_serial); }

// The port serves either NMEA 0183 or the J1587 engines.
void ReadSerialPort() {
  if (!J1587_Gateway_Enabled) N0183Serial.ParseMessages(DistributeSerialSentence);
}

// Every pass, so that waiting sentences keep going out when nothing new comes.
void SendSerialOutput() { N0183Serial.SendPaced(); }

void AddSerialPort(tWaitSet& set) {
  if (N0183Serial.is_open() && N0183_listener_active) set.Add(N0183Serial.Descriptor());
}

void CloseSerialPort() { N0183Serial.Close(); }

void CleanTrackers() {
  N0183in_Tracker.CleanList();
  N0183out_Tracker.CleanList();
}

constexpr tStartHook Start_Hooks[] = {{tStartStage::configure, ConfigureN0183Switches}};
constexpr tPassHook Pass_Hooks[] = {
    {tPassStage::serial, ReadSerialPort}, {tPassStage::serial, SendSerialOutput}, {tPassStage::clean, CleanTrackers}};

}  // namespace

const tModule N0183_Module{
    .name = "n0183", .start = Start_Hooks, .pass = Pass_Hooks, .wait_sources = AddSerialPort, .stop = CloseSerialPort};
