/*
 * Splits each request at its first "!", looks the word up in the modules' command table and
 * acknowledges it. A handler runs either on the connection's thread or, through LoopTasks, on the
 * service loop, depending on its tRunsOn setting and SERVICE_LOOP_RUNNING. Handlers append their
 * own reply items before the acknowledgement. Protocol_Words lists every word the front end may
 * send, and a compile-time check keeps their hashes distinct and non-zero. This lets
 * IsProtocolWord tell a word that this build does not serve from a bad word.
 */
#include "command/interprocess.h"

#include <array>
#include <cstdio>
#include <iostream>

#include "core/loop_tasks.h"
#include "core/module.h"
#include "core/process_state.h"
#include "platform/paths.h"

uint16_t CommandPort() { return EnvPort("ZEL_INTERPROCESS_PORT", Interprocess_Port); }

// The third argument, a day in seconds, is the largest value passed to EnvNumber for the variable.
std::chrono::seconds CommandIdleTimeout() {
  constexpr unsigned a_day = 86400;
  return std::chrono::seconds(EnvNumber("ZEL_INTERPROCESS_IDLE_S",
                                        static_cast<unsigned>(Interprocess_Idle_Timeout.count()), a_day,
                                        "a number of seconds up to a day"));
}

// The cut at the first zero byte comes before the split. For example, "STATUS!0\0xx" gives command
// "STATUS" and parameter "0", and "STATUS" alone gives two empty views. Both views point into
// `received`, so they are valid only as long as that buffer is.
tInterprocessRequest ParseInterprocessRequest(std::string_view received) {
  received = received.substr(0, received.find('\0'));
  const size_t mark = received.find('!');
  if (mark == std::string_view::npos) return {};
  return {received.substr(0, mark), received.substr(mark + 1)};
}

namespace {

// Every word of the protocol. A word whose subsystem is not in this build is
// still a word the front end may send: refused without a console line.
constexpr std::array<std::string_view, 32> Protocol_Words = {
    "START",       "HEARTBEAT", "RESET",      "EXIT",     "STOPMCU",  "MODEL",    "PERSIST", "STATUS",
    "CLEAR",       "RECLAIM",   "DEVICES",    "PGNS",     "FILTER",   "USBPATH",  "N2KLOG",  "N2KGETCLOUD",
    "N2KGOTCLOUD", "FWD",       "RELOADVARS", "SETVALUE", "WINDLASS", "DATETIME", "VARS",    "DFM",
    "KBM",         "REPLAY",    "J1939",      "N0183",    "ONENET",   "SLOTS",    "SETVAR",  "STATS"};

// Runs only at compile time. A hash of zero or any two words with the same hash fails the
// static_assert below, so the build stops. IsProtocolWord can then compare hashes first and
// compare strings only on a match.
consteval bool HashesAreUnique() {
  for (size_t i = 0; i < Protocol_Words.size(); ++i) {
    if (constant_hash(Protocol_Words[i]) == 0) return false;
    for (size_t j = i + 1; j < Protocol_Words.size(); ++j) {
      if (constant_hash(Protocol_Words[i]) == constant_hash(Protocol_Words[j])) return false;
    }
  }
  return true;
}
static_assert(HashesAreUnique(), "two command words share a hash");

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

// loop_when_running behaves like service_loop while the loop runs and like a direct call
// otherwise. When RunOnLoop reports failure, the handler's result is not used and false is
// returned. The lambda captures by reference, so `parameter` and `reply` must stay valid until
// RunOnLoop returns.
bool Run(const tCommand& command, std::string_view parameter, tReply& reply) {
  const bool on_loop = command.runs_on == tRunsOn::service_loop ||
                       (command.runs_on == tRunsOn::loop_when_running && SERVICE_LOOP_RUNNING);
  if (!on_loop) return command.handler(parameter, reply);
  bool success = false;
  if (!LoopTasks.RunOnLoop([&] { success = command.handler(parameter, reply); })) return false;
  return success;
}

}  // namespace

bool IsProtocolWord(std::string_view word) {
  const uint64_t hash = constant_hash(word);
  for (const std::string_view known : Protocol_Words) {
    if (constant_hash(known) == hash && known == word) return true;
  }
  return false;
}

// An unknown word gets a console line only while the loop runs and only if it is not a protocol
// word. In every case it is acknowledged false.
void Handle_Interprocess_Command(std::string_view command_word, std::string_view parameter, tReply& reply) {
  const tCommand* command = FindModuleCommand(command_word);
  if (command == nullptr) {
    if (SERVICE_LOOP_RUNNING && !IsProtocolWord(command_word)) {
      std::cout << "N2K:  Bad command received from ZEL: " << Printable(command_word)
                << "  Parameters:  " << Printable(parameter) << std::endl;
    }
    reply.Acknowledge(false);
    return;
  }
  // A tWhen::loop command that arrives before the service loop runs is refused without running its
  // handler.
  if (command->when == tWhen::loop && !SERVICE_LOOP_RUNNING) {
    reply.Acknowledge(false);
    return;
  }
  reply.Acknowledge(Run(*command, parameter, reply));
}
