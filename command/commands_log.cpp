// Commands of the bus logs (file on the front end's drive) and the cloud
// logs (fetched piece by piece for upload).
#include <string>

#include "bridge/side/nodes.h"
#include "command/commands.h"
#include "core/console.h"
#include "core/utils.h"
#include "platform/paths.h"

namespace {

// "P" primary, "B" secondary bus log; "P" / "S" for the cloud logs.
tGateway_NMEA2000* NodeByLetter(std::string_view parameter, char secondary) {
  if (parameter.starts_with('P')) return NMEA2000_CAN;
  if (parameter.starts_with(secondary)) return NMEA2000_BR;
  return nullptr;
}

void SendLogSize(const char* key, tMessageLogger& log, tReply& reply) {
  reply.pair_SendSocket(key, std::to_string(log.LogSize()));
}

// Any local client may name a log file: a ".." step could lead to any file
// the gateway may write, so the path must stay where it says it goes.
bool LogPathAccepted(std::string_view path) {
  if (!HasDotDotComponent(path)) return true;
  PrintLine("N2K:  Log path refused, it climbs with \"..\": " + std::string(path));
  return false;
}

bool WriteWholeLog(std::string_view path, const char* size_key, tMessageLogger& log, tReply& reply) {
  if (!LogPathAccepted(path)) return false;
  log.WriteAll(std::string(path));
  SendLogSize(size_key, log, reply);
  return true;
}

}  // namespace

bool Command_USBPATH(std::string_view parameter, tReply&) {
  tGateway_NMEA2000* node = NodeByLetter(parameter, 'B');
  if (node == nullptr || !LogPathAccepted(parameter.substr(1))) return false;
  // Only a log folder on the drive is written to; anything else stops the file.
  const bool log_folder = parameter.find("/N2Klogs/") != std::string_view::npos;
  node->BusLog.SetFileName(log_folder ? std::string(parameter.substr(1)) : std::string());
  return true;
}

bool Command_N2KLOG(std::string_view parameter, tReply& reply) {
  tMessageLogger& primary = NMEA2000_CAN->BusLog;
  tMessageLogger& secondary = NMEA2000_BR->BusLog;
  if (parameter.empty()) return false;
  switch (parameter.front()) {
    case 'C':
      primary.Clear();
      secondary.Clear();
      return true;
    case 'F':
      primary.Flush();
      secondary.Flush();
      return true;
    case 'S':
      SendLogSize("P_LOGSIZE", primary, reply);
      SendLogSize("B_LOGSIZE", secondary, reply);
      return true;
    case 'p':
      return WriteWholeLog(parameter.substr(1), "P_LOGSIZE", primary, reply);
    case 'b':
      return WriteWholeLog(parameter.substr(1), "B_LOGSIZE", secondary, reply);
    default:
      return false;
  }
}

bool Command_N2KGETCLOUD(std::string_view parameter, tReply& reply) {
  tGateway_NMEA2000* node = NodeByLetter(parameter, 'S');
  if (node == nullptr) return false;
  nlohmann::json entries;
  node->CloudLog.GetEntries(entries);
  reply.SendJSON(entries);
  return true;
}

bool Command_N2KGOTCLOUD(std::string_view parameter, tReply&) {
  tGateway_NMEA2000* node = NodeByLetter(parameter, 'S');
  if (node == nullptr) return false;
  node->CloudLog.ClearEntries(Safe_stoi(parameter.substr(1)));
  return true;
}
