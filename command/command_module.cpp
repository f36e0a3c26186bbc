#include "command/command_module.h"

#include <string>

#include "command/commands.h"
#include "command/interprocess.h"
#include "command/interprocess_server.h"
#include "core/console.h"
#include "core/process_state.h"

namespace {

constexpr int No_Command_Port_Status = 1;

tInterprocessServer command_port;

// The port is printed so that whoever asked for any free port (0) finds it.
// Without it nobody could start or stop the gateway: better to end, for the
// service manager to see, than to wait for a START that cannot come.
void OpenCommandPort() {
  if (command_port.Start(CommandPort(), CommandIdleTimeout())) {
    PrintLine("N2K:  Command port " + std::to_string(command_port.Port()));
    return;
  }
  PrintLine("N2K:  No command port - terminating program");
  EXIT_STATUS = No_Command_Port_Status;
  RUN_PROGRAM = false;
}

void CloseCommandPort() { command_port.Stop(); }

using enum tWhen;
using enum tRunsOn;

constexpr tStartHook Start_Hooks[] = {{tStartStage::boot, OpenCommandPort}};
// A replay puts its messages on the secondary bus: it plays while the buses
// are served.
constexpr tPassHook Pass_Hooks[] = {{tPassStage::buses, PlayReplay}};
constexpr tCommand Commands[] = {
    Command("START", any_time, connection, Command_START),
    Command("HEARTBEAT", any_time, connection, Command_HEARTBEAT),
    Command("RESET", any_time, connection, Command_RESET),
    Command("EXIT", any_time, loop_when_running, Command_EXIT),
    Command("PERSIST", any_time, loop_when_running, Command_PERSIST),
    Command("STATUS", loop, service_loop, Command_STATUS),
    Command("DEVICES", loop, service_loop, Command_DEVICES),
    Command("PGNS", loop, service_loop, Command_PGNS),
    Command("N0183", loop, service_loop, Command_N0183),
    // The loggers lock for themselves: writing ten buffers to a slow drive
    // must not stall the loop.
    Command("USBPATH", loop, connection, Command_USBPATH),
    Command("N2KLOG", loop, connection, Command_N2KLOG),
    Command("N2KGETCLOUD", loop, connection, Command_N2KGETCLOUD),
    Command("N2KGOTCLOUD", loop, connection, Command_N2KGOTCLOUD),
    Command("REPLAY", loop, service_loop, Command_REPLAY),
};

}  // namespace

const tModule Command_Module{
    .name = "command", .start = Start_Hooks, .pass = Pass_Hooks, .commands = Commands, .stop = CloseCommandPort};
