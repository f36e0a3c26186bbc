// PGNS: the streams a bus side has seen, one object per tracked record in
// table order.
#include <string>

#include <nlohmann/json.hpp>

#include "bridge/side/nodes.h"
#include "command/commands.h"
#include "core/utils.h"

namespace {

nlohmann::json PGNReport(const tPGN_Tracker& tracker) {
  // push_back turns null into an array, so an empty table is sent as null, not [].
  nlohmann::json report;  // null when nothing is tracked
  for (int i = 0; i < tracker.PGNCount(); ++i) {
    const tPGNRecord& record = tracker.Record(i);
    // Records with PGN 0 are empty slots.
    if (record.PGN == 0) continue;
    report.push_back({{"pgn", std::to_string(record.PGN)},
                      {"source", std::to_string(record.Source)},
                      {"dest", std::to_string(record.Destination)},
                      {"interval", record.TimeTracker.AverageInterval_ms()},
                      {"osource", std::to_string(record.Original_Source)},
                      {"device", std::to_string(record.Source_device)},
                      {"fp", record.PrintFingerprint()},
                      {"fpx", record.hexfingerprint},
                      {"fpm", record.hexfingerprint_mask},
                      {"data", MakeLongHex(record.Data, static_cast<size_t>(record.DataLen), 0, " ")}});
  }
  return report;
}

}  // namespace

bool Command_PGNS(std::string_view parameter, tReply& reply) {
  // The first character picks the side's tracker. Any other parameter answers false.
  if (parameter.starts_with('0')) {
    reply.SendJSON(PGNReport(NMEA2000_CAN->PGNs));
  } else if (parameter.starts_with('1')) {
    reply.SendJSON(PGNReport(NMEA2000_BR->PGNs));
  } else {
    return false;
  }
  return true;
}
