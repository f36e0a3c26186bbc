#include "core/startup.h"

#include <chrono>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "bridge/bridge_hub.h"
#include "bridge/smartfilter.h"
#include "bridge/stream_servers.h"
#include "bridge/tunnels.h"
#include "command/interprocess_server.h"
#include "core/config.h"
#include "core/console.h"
#include "core/loop_tasks.h"
#include "platform/paths.h"
#include "command/interprocess.h"
#include "core/process_state.h"
#include "core/service_loop.h"
#include "core/utils.h"
#include "hw/mcu.h"
#include "bridge/side/nodes.h"
#include "bridge/side/zel_device.h"
#include "platform/board_serial.h"

namespace {

void ReadBoardSerial() {
  RPi_Serial_Number = ReadBoardSerialNumber();
  RPi_Serial_Text = Make4ByteHex(RPi_Serial_Number);
  PrintLine("N2K:  Serial number is " + RPi_Serial_Text);
}

// Waits for the front end's start command. An exit request (or a signal) ends
// the wait too, so a gateway that was never started can still be stopped.
bool WaitForStart() {
  PrintLine("N2K:  Waiting for START command");
  while (!START_PROGRAM) {
    if (!RUN_PROGRAM) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  return true;
}

void ConfigureOneNet() {
  const std::string enabled = configuration.GetText("ZEL/onenet/is_enabled");
  b_OneNetEnabled = enabled == "True";
  PrintLine("N2K: OneNet enabled: " + enabled);
  b_OneNetActive = false;
  if (!b_OneNetEnabled) return;
  const std::string state = configuration.GetText("ZEL/onenet/state");
  const bool open = state == "open";
  const bool unpaired = state == "unpaired";
  const bool paired = !open && !unpaired;
  b_OneNetActive = configuration.CheckValue("ZEL/onenet/is_active", "True");
  if (!b_OneNetActive) {
    PrintLine("OneNet: Onenet is NOT ACTIVE");
    return;
  }
  std::cout << "OneNet: OneNet is ACTIVE / ";
  if (open) PrintLine("OPEN");
  if (unpaired) PrintLine("UNPAIRED");
  if (paired) PrintLine("PAIRED");
}

void LoadFilters() {
  if (!LoadFilterConfiguration()) PrintLine("Error loading filter configuration");
}

void ConfigureN0183Switches() {
  const std::string serial_type = configuration.GetText("ZEL/n0183/serial_type");
  N0183_serial_is_active = serial_type == "N0183" || serial_type == "N0183HS";
  N0183_serial_high_speed = serial_type == "N0183HS";
  N0183_talker_active = configuration.CheckValue("ZEL/n0183/talk_active", "Enable");
  N0183_listener_active = configuration.CheckValue("ZEL/n0183/listen_active", "Enable");
  N0183_echo_active = configuration.CheckValue("ZEL/n0183/echo", "Enable");
  N0183_ZEL_Source = configuration.GetText("ZEL/n0183/prefix", "ZQ");
  N0183_gateway_is_active = configuration.CheckValue("ZEL/n0183/is_active", "True");
}

void ConfigureBus() {
  BUS_ENABLED = configuration.CheckValue("ZEL/bus/enabled", "True");
  if (!BUS_ENABLED) PrintLine("N2K:  NMEA bus not enabled");
  if (configuration.CheckValue("ZEL/bus/terminate", "True")) PrintLine("N2K:  NMEA primary bus termination enabled");
  if (configuration.CheckValue("ZEL/bus/bridge_terminate", "True")) {
    PrintLine("N2K:  NMEA secondary bus termination enabled");
  }
}

void SelectGateways() {
  const std::string bridge_type = configuration.GetText("ZEL/bus/bridge_type");
  const std::string engine_source = configuration.GetText("ZEL/j1939/source");
  Bridging_N2K_Enabled = bridge_type == "N2K";
  if (bridge_type == "DFM" || bridge_type == "DS") {
    Digital_Sensor_Gateway_Enabled = true;
    J1939_Gateway_Enabled = false;
  } else {
    Digital_Sensor_Gateway_Enabled = false;
    J1939_Gateway_Enabled = !Bridging_N2K_Enabled && engine_source == "J1939";
  }
  J1587_Gateway_Enabled = engine_source == "J1587";
}

void ConfigureServers() {
  Server_Functions_Enabled = configuration.CheckValue("ZEL/bus/server", "True");
  if (!Server_Functions_Enabled) PrintLine("N2K:  N2K Server functions not enabled");
}

void ConfigureTunnels() {
  if (!configuration.CheckValue("ZEL/tunnel/enable", "True")) {
    PrintLine("N2K:  Tunnels not enabled");
    return;
  }
  const int tunnels = InitializeTunnels();
  PrintLine("N2K:  " + std::to_string(tunnels) + " tunnels have been configured");
  if (tunnels > 0) {
    // Device k of both nodes is tunnel k's proxy or mirror.
    NMEA2000_CAN->SetDeviceCount(tunnels + 1);
    NMEA2000_BR->SetDeviceCount(tunnels + 1);
  }
}

void StartOneNet() {
  if (b_OneNetEnabled) {
    PrintLine(std::string("N2K:  Initializing OneNet, active: ") + (b_OneNetActive ? "1" : "0"));
  } else {
    PrintLine("N2K:  OneNet is Disabled ");
  }
}

}  // namespace

void ReadMcuTraceLevel(const std::string& path) {
  try {
    std::ifstream file(path);
    std::string token;
    file >> token;
    if (token.empty()) {
      PrintLine("N2K:  MCU trace level not set");
      return;
    }
    mcu_serial_trace_level = Safe_stoi(token);
    if (mcu_serial_trace_level > 3) mcu_serial_trace_level = 3;
    PrintLine("N2K:  MCU serial tracel level set to " + std::to_string(mcu_serial_trace_level));
  } catch (const std::exception&) {
    PrintLine("N2K:  MCU trace level file not found");
  }
}

int ZEL_Main() {
  PrintLine("N2K: ---------------------------------------------------------------------");
  ReadMcuTraceLevel(HomeFile("mcu_trace"));
  SetupHW();
  if (!MCU.Start()) {
    PrintLine("N2K:  MCU not started - TESTING WITHOUT HARDWARE");
    MCU.MCU_enabled = false;
    MCU.MCU_running = true;
  }
  tInterprocessServer command_port;
  command_port.Start(CommandPort());
  ReadBoardSerial();

  if (!WaitForStart()) return Shutdown(command_port);
  Watchdog.Reset();

  PrintLine("N2K:  Loading configuration");
  configuration.Load(HomeFile("ZELConfig.xml").c_str());
  std::string model = configuration.GetText("ZEL/device/model");
  if (model.empty()) model = "NOT FOUND";
  PrintLine("N2K:  Configuration loaded.  Model = " + model);
  ConfigureOneNet();
  LoadFilters();
  ConfigureN0183Switches();
  ConfigureBus();
  SelectGateways();
  ConfigureServers();
  ConfigureTunnels();
  SelectCANPorts(Bridging_N2K_Enabled);
  // Every frame of the primary bus, received or sent, reaches the raw stream clients.
  NMEA2000_CAN->RawFrameTap = [](uint32_t id, uint8_t len, const uint8_t* data) {
    Bridge_Hub.DistributeMessage(id, len, data);
  };
  StartNetworkServers(Server_Functions_Enabled);
  PrintLine(MCU.MCU_running ? "N2K:  MCU is up and running" : "N2K:  MCU is not found.  Defaults set for testing.");
  tLoopTimers timers;
  Initialize_ZEL_Device(*NMEA2000_CAN, local_side, configuration);
  StartOneNet();
  Initialize_ZEL_Device(*NMEA2000_BR, bridge_side, configuration);
  NMEA2000_CAN->ResetDeviceList();
  NMEA2000_BR->ResetDeviceList();
  PrintLine("");
  PrintLine("N2K:  Initialization Complete");
  PrintLine(std::string(70, '='));

  RunServiceLoop(timers);
  return Shutdown(command_port);
}
