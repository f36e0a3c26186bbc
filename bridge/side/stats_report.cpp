/*
 * Builds the STATS reply from each node's tBusStats and the bridge hub's counters. Command_STATS
 * takes one time point and passes it to SideStats for both sides, which rolls that side's buckets
 * forward before reading its 1 s and Window_s rates and a breakdown for each source address that
 * has sent frames. Uptime is measured from Stats_Start, which holds a default-constructed time
 * until StartStatsClock sets it.
 */
#include "bridge/side/stats_report.h"

#include <algorithm>
#include <array>

#include "bridge/bridge_hub.h"
#include "bridge/side/nodes.h"

namespace {

zel::SteadyTime Stats_Start{};

nlohmann::json SourceStats(const tBusStats& stats, uint8_t source) {
  const auto heard = stats.SourcePGNs(source);
  std::array<uint32_t, tBusStats::Max_Source_PGNs> sorted{};
  // The heard PGNs are copied into a local fixed array, so sorting changes only the copy; only the
  // first heard.size() entries are sorted and reported.
  std::copy(heard.begin(), heard.end(), sorted.begin());
  std::sort(sorted.begin(), sorted.begin() + heard.size());
  nlohmann::json pgns = nlohmann::json::array();
  for (size_t i = 0; i < heard.size(); ++i) pgns.push_back(sorted[i]);
  return {{"source", source},
          {"rx_frames", stats.SourceFrames(source)},
          {"fps_1s", stats.SourceFps(source, 1)},
          {"fps_60s", stats.SourceFps(source, tBusStats::Window_s)},
          {"pgns", std::move(pgns)}};
}

}  // namespace

void StartStatsClock() { Stats_Start = zel::SteadyNow(); }

nlohmann::json SideStats(std::string_view side, tGateway_NMEA2000& node, zel::SteadyTime now) {
  tBusStats& stats = node.Stats;
  stats.Roll(now);
  const tBusStats::tRates second = stats.Rates(1);
  const tBusStats::tRates minute = stats.Rates(tBusStats::Window_s);
  nlohmann::json sources = nlohmann::json::array();
  // All 256 addresses are checked; a source appears only once it has frames, and sources come in
  // address order.
  for (unsigned source = 0; source < 256; ++source) {
    if (stats.SourceFrames(static_cast<uint8_t>(source)) > 0) {
      sources.push_back(SourceStats(stats, static_cast<uint8_t>(source)));
    }
  }
  return {{"side", side},
          {"port", node.is_OneNet ? "onenet" : node.GetCANPort()},
          {"rx_frames", stats.RxFrames()},
          {"tx_frames", stats.TxFrames()},
          {"rx_fps_1s", second.rx_fps},
          {"rx_fps_60s", minute.rx_fps},
          {"tx_fps_1s", second.tx_fps},
          {"tx_fps_60s", minute.tx_fps},
          {"load_1s", second.load_percent},
          {"load_60s", minute.load_percent},
          {"send_errors", stats.SendErrors()},
          {"transfers_dropped", node.TransfersDropped()},
          {"sources", std::move(sources)}};
}

bool Command_STATS(std::string_view, tReply& reply) {
  const zel::SteadyTime now = zel::SteadyNow();
  // duration<double> keeps fractional seconds.
  const std::chrono::duration<double> uptime = now - Stats_Start;
  reply.SendJSON(
      {{"uptime_s", uptime.count()},
       {"sides",
        nlohmann::json::array({SideStats("primary", *NMEA2000_CAN, now), SideStats("secondary", *NMEA2000_BR, now)})},
       {"streams", {{"clients", Bridge_Hub.ActiveClientCount()}, {"dropped_records", Bridge_Hub.DroppedRecords()}}}});
  return true;
}
