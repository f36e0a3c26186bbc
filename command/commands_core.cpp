// Commands of the run-time core: start, keepalive, reset, exit and
// persistent data.
#include <iostream>
#include <string>

#include "bridge/side/nodes.h"
#include "command/commands.h"
#include "core/persistent_data.h"
#include "core/process_state.h"
#include "core/watchdog.h"

// The flag is set either way. The result reports N2K_OPERATING at the time of the call.
bool Command_START(std::string_view, tReply&) {
  START_PROGRAM = true;
  return N2K_OPERATING;
}

bool Command_HEARTBEAT(std::string_view, tReply&) {
  std::cout << "*" << std::flush;
  // Resets the watchdog and its count; the star on the console marks each heartbeat.
  Watchdog.Reset();
  Watchdog_Count = 0;
  return true;
}

bool Command_RESET(std::string_view, tReply&) {
  std::cout << "N2K:  RESET command received" << std::endl;
  PROGRAM_RESET = true;
  return true;
}

bool Command_EXIT(std::string_view, tReply&) {
  std::cout << "N2K:  EXIT command received" << std::endl;
  // Bus logs are flushed before the flags end the loop.
  FlushBusLogs();
  PROGRAM_RESET = true;
  RUN_PROGRAM = false;
  return true;
}

bool Command_PERSIST(std::string_view parameter, tReply& reply) {
  // '0' returns the stored data as JSON, and '1' marks it synchronized. Any other parameter is a
  // JSON array to load, which is refused once the data is synchronized.
  if (parameter.starts_with('0')) {
    reply.SendJSON(persistent_data.Get_Persistent_JSON());
    return true;
  }
  if (parameter.starts_with('1')) {
    persistent_data.synchronized = true;
    return true;
  }
  if (persistent_data.synchronized) return false;
  std::cout << "N2K:  Returning persistent data" << std::endl;
  const auto returned = persistent_data.Set_Persistent_JSON(parameter);
  if (!returned.is_array) {
    std::cout << "N2K:  Persistent data is not a JSON array - nothing changed" << std::endl;
    return false;
  }
  // The elements that fit are kept; F tells the front end that not all did.
  if (returned.refused > 0) {
    std::cout << "N2K:  Persistent data full at " << tpersistent_data::Max_Items << " items - " << returned.refused
              << (returned.refused == 1 ? " element" : " elements") << " refused" << std::endl;
    return false;
  }
  return true;
}
