#pragma once
// A subsystem as start-up, the service loop and the command port see it: a
// name, a few hooks each tied to a stage, the descriptors whose input should
// wake the loop, its command words and its shutdown. app/ gives the table of
// modules; start-up runs the start stages in order and, within a stage, the
// modules in table order; every loop pass does the same with the pass stages.
// Adding a subsystem is one folder with its tModule and one row in the table;
// nothing below app/ learns its name.
//
// Hooks run on the main thread. A module's own flags, timers and objects live
// in its folder.

#include <cstdint>
#include <span>
#include <string_view>

#include "core/reply.h"

class tWaitSet;

enum class tStartStage : uint8_t {
  boot,            // before START: board and microcontroller, command port, board identity
  // START received, the configuration loaded and its model printed
  configure,       // switches and settings read, in table order
  open,            // threads, CAN ports, servers
  own_devices,     // the gateway's own sensor devices and responders
  primary_node,    // the node on the primary bus
  network,         // networks that may stand in for the secondary bus
  secondary_node,  // the node on the secondary bus
  ready,           // last: every side starts with a fresh device list
};
constexpr int Start_Stage_Count = static_cast<int>(tStartStage::ready) + 1;

// One loop pass: the watchdog, then timers, the dot, network, serial; unless
// an address re-claim holds the buses (SOFT_STOP): buses (only while the bus is
// enabled), engines, and every 60 s clean.
enum class tPassStage : uint8_t {
  timers,   // rule timers and actions, indicator timeouts
  network,  // network peers
  serial,   // the serial port
  buses,    // NMEA 2000 nodes, stream-client input, the gateway's own devices
  engines,  // engine buses and their accessories
  clean,    // trackers age out what went silent
};
constexpr int Pass_Stage_Count = static_cast<int>(tPassStage::clean) + 1;

struct tStartHook {
  tStartStage stage;
  void (*run)();
};

struct tPassHook {
  tPassStage stage;
  void (*run)();
};

// ---- commands ----

// Runs one command: appends its pairs or documents to the reply and returns
// success; the dispatcher adds the acknowledgement.
using tCommandHandler = bool (*)(std::string_view parameter, tReply& reply);

// When a command is served: at any time, or only while the service loop runs.
enum class tWhen : uint8_t { any_time, loop };
// Where it runs: its own connection thread (flags, or waits that must not
// stall the loop), or the service loop whenever it reads or changes loop
// state; "loop when running" commands run directly while there is no loop yet.
enum class tRunsOn : uint8_t { connection, service_loop, loop_when_running };

// Command words are compared by this hash (and then exactly).
constexpr uint64_t constant_hash(std::string_view text) {
  uint64_t hash = 0;
  for (size_t i = text.size(); i-- > 0;) {
    hash = (hash << 7) - (hash >> 3) - static_cast<uint8_t>(text[i]) - 2;
  }
  return hash;
}

struct tCommand {
  std::string_view word;
  uint64_t hash;
  tWhen when;
  tRunsOn runs_on;
  tCommandHandler handler;
};

constexpr tCommand Command(std::string_view word, tWhen when, tRunsOn runs_on, tCommandHandler handler) {
  return {word, constant_hash(word), when, runs_on, handler};
}

// ---- the module ----

struct tModule {
  std::string_view name;
  std::span<const tStartHook> start = {};
  std::span<const tPassHook> pass = {};
  // Adds the descriptors whose input should end the wait between passes.
  void (*wait_sources)(tWaitSet& set) = nullptr;
  std::span<const tCommand> commands = {};
  void (*stop)() = nullptr;  // at shutdown, in table order
};

// The table walked by start-up, the loop and the command port. The table
// must outlive every use (app/ keeps it static).
void SetModules(std::span<const tModule* const> table);

void RunStartStage(tStartStage stage);
void RunPassStage(tPassStage stage);
void AddWaitSources(tWaitSet& set);
void RunStopHooks();
// The module command with this word, or nullptr.
const tCommand* FindModuleCommand(std::string_view word);
