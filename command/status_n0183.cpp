// N0183: the sentence types the gateway has seen (input tracker, "I") or sent
// (output tracker, "O"): a report ("S"), clearing ("C"), or reloading the
// conversion pairs ("R", which answers F as the front end expects).
#include <cstdio>

#include <nlohmann/json.hpp>

#include "command/commands.h"
#include "n0183/n0183_module.h"
#include "n0183/n0183_tracker.h"

namespace {

nlohmann::json SentenceReport(const tN0183_Tracker& tracker) {
  nlohmann::json report = nlohmann::json::array();
  for (const auto& [key, record] : tracker.SentenceList()) {
    char interval[32];
    std::snprintf(interval, sizeof interval, "%6.2f", record.TimeKeeper.AverageInterval_ms() / 1000.0);
    report.push_back({{"sentence", key}, {"handled", record.handled ? "T" : "F"}, {"interval", interval}});
  }
  return report;
}

}  // namespace

bool Command_N0183(std::string_view parameter, tReply& reply) {
  if (parameter.size() < 2 || (parameter[0] != 'I' && parameter[0] != 'O')) return false;
  tN0183_Tracker& tracker = parameter[0] == 'I' ? N0183in_Tracker : N0183out_Tracker;
  switch (parameter[1]) {
    case 'S':
      reply.SendJSON(SentenceReport(tracker));
      return true;
    case 'C':
      tracker.ClearList();
      return true;
    case 'R':
      LoadN0183Conversions(parameter[0] == 'I');
      tracker.ClearList();
      return false;
    default:
      return false;
  }
}
