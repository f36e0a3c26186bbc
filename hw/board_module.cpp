// The board and its microcontroller: its lines and the MCU set up before the
// command port opens, the MCU thread with the other threads, the LEDs every
// pass, and the commands that report or stop the MCU.
#include <string>

#include "core/console.h"
#include "core/watchdog.h"
#include "hw/board_lines.h"
#include "hw/hw_modules.h"
#include "hw/mcu.h"
#include "hw/mcu_thread.h"
#include "platform/paths.h"

namespace {

void StartBoard() {
  CreateBoardLines();
  ReadMcuTraceLevel(HomeFile("mcu_trace"));
  SetupHW();
  if (!MCU.Start()) {
    PrintLine("N2K:  MCU not started - TESTING WITHOUT HARDWARE");
    MCU.MCU_enabled = false;
    MCU.MCU_running = true;
  }
  SetRebootCondition(McuAllowsReboot);
}

void StartMcuThread() { StartMCUCommunication(); }

// The gateway never needs the thread stopped, but the emulated bus's socket
// file must go, and the thread must not use the bus meanwhile.
void StopBoard() {
  StopMCUCommunication();
  StopBusyInterrupt();
  MCU.CloseBus();
}

bool Command_STOPMCU(std::string_view, tReply&) {
  MCU.MCU_enabled = false;
  MCU.MCU_running = true;
  return true;
}

bool Command_MODEL(std::string_view, tReply& reply) {
  reply.pair_SendSocket("model", std::to_string(MCU.hw_model_number.load()));
  reply.pair_SendSocket("version", std::to_string(MCU.mcu_firmware_version.load()));
  return true;
}

using enum tWhen;
using enum tRunsOn;

constexpr tStartHook Start_Hooks[] = {
    {tStartStage::boot, StartBoard},
    {tStartStage::open, StartMcuThread},
    {tStartStage::ready, BlueLedOff},  // the loop starts next
};
constexpr tPassHook Pass_Hooks[] = {{tPassStage::timers, Check_LED_Timeouts}};
constexpr tCommand Commands[] = {
    Command("STOPMCU", any_time, connection, Command_STOPMCU),
    Command("MODEL", any_time, connection, Command_MODEL),
};

}  // namespace

const tModule Board_Module{
    .name = "board", .start = Start_Hooks, .pass = Pass_Hooks, .commands = Commands, .stop = StopBoard};
