// The bus-health count of one frame read, alone: a busy bus's mix of 20
// sources sending 12 PGNs each, so the PGN lookup scans as in service.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "bridge/side/bus_stats.h"
#include "n2k/can_id.h"

namespace {

void BM_BusStatsCountReceived(benchmark::State& state) {
  std::array<uint32_t, 240> ids{};
  for (size_t i = 0; i < ids.size(); ++i) {
    const auto source = static_cast<uint8_t>(i % 20 + 1);
    ids[i] = n2k::EncodeCANId(2, 127245 + static_cast<uint32_t>(i / 20), source, 0xFF);
  }
  tBusStats stats;
  size_t next = 0;
  for (auto _ : state) {
    stats.CountReceived(ids[next], 8);
    next = next + 1 == ids.size() ? 0 : next + 1;
  }
  benchmark::DoNotOptimize(stats.RxFrames());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BusStatsCountReceived);

}  // namespace
