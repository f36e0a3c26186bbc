#include "command/interprocess.h"

#include <array>
#include <cstdio>
#include <iostream>

#include "command/commands.h"
#include "core/loop_tasks.h"
#include "core/process_state.h"
#include "platform/paths.h"

void tReply::pair_SendSocket(std::string_view key, std::string_view value) {
  bytes_ += interprocess_PAIR1;
  bytes_ += key;
  bytes_ += interprocess_PAIR2;
  bytes_ += value;
}

void tReply::SendJSON(const nlohmann::json& document) {
  bytes_ += interprocess_JSON;
  bytes_ += document.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  bytes_ += interprocess_END;
}

void tReply::Acknowledge(bool success) { bytes_ += success ? interprocess_ACK : interprocess_NACK; }

uint16_t CommandPort() { return EnvPort("ZEL_INTERPROCESS_PORT", Interprocess_Port); }

tInterprocessRequest ParseInterprocessRequest(std::string_view received) {
  received = received.substr(0, received.find('\0'));
  const size_t mark = received.find('!');
  if (mark == std::string_view::npos) return {};
  return {received.substr(0, mark), received.substr(mark + 1)};
}

namespace {

enum class tWhen : uint8_t { any_time, loop };
// Where a command runs: its own connection thread (flags, or waits that must
// not stall the loop), or the service loop whenever it reads or changes loop
// state; "loop when running" commands run directly while there is no loop yet.
enum class tRunsOn : uint8_t { connection, service_loop, loop_when_running };

struct tCommand {
  std::string_view word;
  uint64_t hash;
  tWhen when;
  tRunsOn runs_on;
  tCommandHandler handler;
};

constexpr tCommand Entry(std::string_view word, tWhen when, tRunsOn runs_on, tCommandHandler handler) {
  return {word, constant_hash(word), when, runs_on, handler};
}

using enum tWhen;
using enum tRunsOn;

constexpr std::array Commands = {
    Entry("START", any_time, connection, Command_START),
    Entry("HEARTBEAT", any_time, connection, Command_HEARTBEAT),
    Entry("RESET", any_time, connection, Command_RESET),
    Entry("EXIT", any_time, loop_when_running, Command_EXIT),
    Entry("STOPMCU", any_time, connection, Command_STOPMCU),
    Entry("MODEL", any_time, connection, Command_MODEL),
    Entry("PERSIST", any_time, loop_when_running, Command_PERSIST),
    Entry("STATUS", loop, service_loop, Command_STATUS),
    Entry("CLEAR", loop, service_loop, Command_CLEAR),
    Entry("RECLAIM", loop, connection, Command_RECLAIM),
    Entry("DEVICES", loop, service_loop, Command_DEVICES),
    Entry("PGNS", loop, service_loop, Command_PGNS),
    Entry("FILTER", loop, service_loop, Command_FILTER),
    // The loggers lock for themselves: writing ten buffers to a slow drive
    // must not stall the loop.
    Entry("USBPATH", loop, connection, Command_USBPATH),
    Entry("N2KLOG", loop, connection, Command_N2KLOG),
    Entry("N2KGETCLOUD", loop, connection, Command_N2KGETCLOUD),
    Entry("N2KGOTCLOUD", loop, connection, Command_N2KGOTCLOUD),
    // Their subsystems join the gateway in later builds.
    Entry("FWD", loop, service_loop, Command_FWD),
    Entry("RELOADVARS", loop, service_loop, Command_NotBuilt),
    Entry("SETVALUE", loop, service_loop, Command_NotBuilt),
    Entry("WINDLASS", loop, service_loop, Command_NotBuilt),
    Entry("DATETIME", loop, service_loop, Command_NotBuilt),
    Entry("VARS", loop, service_loop, Command_NotBuilt),
    Entry("DFM", loop, service_loop, Command_NotBuilt),
    Entry("KBM", loop, service_loop, Command_NotBuilt),
    Entry("REPLAY", loop, service_loop, Command_NotBuilt),
    Entry("J1939", loop, service_loop, Command_NotBuilt),
    Entry("N0183", loop, service_loop, Command_NotBuilt),
    Entry("ONENET", loop, service_loop, Command_NotBuilt),
    Entry("SLOTS", loop, service_loop, Command_NotBuilt),
};

consteval bool HashesAreUnique() {
  for (size_t i = 0; i < Commands.size(); ++i) {
    if (Commands[i].hash == 0) return false;
    for (size_t j = i + 1; j < Commands.size(); ++j) {
      if (Commands[i].hash == Commands[j].hash) return false;
    }
  }
  return true;
}
static_assert(HashesAreUnique(), "two command words share a hash");

const tCommand* FindCommand(std::string_view word) {
  const uint64_t hash = constant_hash(word);
  for (const tCommand& command : Commands) {
    if (command.hash == hash && command.word == word) return &command;
  }
  return nullptr;
}

// Control bytes from the wire are shown, not sent raw to the console.
std::string Printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out;
}

bool Run(const tCommand& command, std::string_view parameter, tReply& reply) {
  const bool on_loop = command.runs_on == service_loop ||
                       (command.runs_on == loop_when_running && SERVICE_LOOP_RUNNING);
  if (!on_loop) return command.handler(parameter, reply);
  bool success = false;
  if (!LoopTasks.RunOnLoop([&] { success = command.handler(parameter, reply); })) return false;
  return success;
}

}  // namespace

void Handle_Interprocess_Command(std::string_view command_word, std::string_view parameter, tReply& reply) {
  const tCommand* command = FindCommand(command_word);
  if (command == nullptr) {
    if (SERVICE_LOOP_RUNNING) {
      std::cout << "N2K:  Bad command received from ZEL: " << Printable(command_word)
                << "  Parameters:  " << Printable(parameter) << std::endl;
    }
    reply.Acknowledge(false);
    return;
  }
  if (command->when == loop && !SERVICE_LOOP_RUNNING) {
    reply.Acknowledge(false);
    return;
  }
  reply.Acknowledge(Run(*command, parameter, reply));
}
