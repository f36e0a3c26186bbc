// SavePGN on a tracker already holding N streams (10, 500, 2,000), messages
// arriving round-robin so every lookup misses the most recent record; the
// cost per message should not depend on N. Allocations are counted to show
// the steady state makes none.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <iostream>
#include <memory>
#include <sstream>
#include <vector>

#include "bridge/pgn_tracker.h"
#include "core/process_state.h"

// The binary-wide allocation counter (n2k_frames_bench.cpp).
extern std::atomic<uint64_t> allocations;

namespace {

// N distinct streams: fluid levels (fingerprinted on byte 0) from several sources.
std::vector<tN2kMsg> Streams(int n) {
  std::vector<tN2kMsg> msgs(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    tN2kMsg& m = msgs[static_cast<size_t>(i)];
    m.Init(6, 127505, static_cast<uint8_t>(i / 250), 255);
    m.DataLen = 8;
    m.Data[0] = static_cast<uint8_t>(i % 250);
    for (int b = 1; b < 8; ++b) m.Data[b] = static_cast<uint8_t>(b * 17);
  }
  return msgs;
}

void BM_PGNTracker_SavePGN(benchmark::State& state) {
  SERVICE_LOOP_RUNNING = true;
  const int n = static_cast<int>(state.range(0));
  auto tracker = std::make_unique<tPGN_Tracker>();
  const std::vector<tN2kMsg> msgs = Streams(n);
  {
    // The new-record lines are not what is measured.
    std::ostringstream sink;
    std::streambuf* old = std::cout.rdbuf(sink.rdbuf());
    for (const tN2kMsg& m : msgs) tracker->SavePGN(m, NO_OSOURCE);
    std::cout.rdbuf(old);
  }
  size_t next = 0;
  const uint64_t before = allocations.load();
  for (auto _ : state) {
    benchmark::DoNotOptimize(tracker->SavePGN(msgs[next], NO_OSOURCE));
    if (++next == msgs.size()) next = 0;
  }
  state.counters["allocs_per_msg"] =
      benchmark::Counter(static_cast<double>(allocations.load() - before), benchmark::Counter::kAvgIterations);
  state.counters["records"] = tracker->PGNCount();
  SERVICE_LOOP_RUNNING = false;
}
BENCHMARK(BM_PGNTracker_SavePGN)->Arg(10)->Arg(500)->Arg(2000);

void BM_SentPGNTracker_SavePGN(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  auto sent = std::make_unique<tSent_PGN_Tracker>();
  std::vector<tN2kMsg> msgs(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) msgs[static_cast<size_t>(i)].Init(6, static_cast<uint32_t>(126000 + i), 0, 255);
  size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(sent->SavePGN(msgs[next]));
    if (++next == msgs.size()) next = 0;
  }
}
BENCHMARK(BM_SentPGNTracker_SavePGN)->Arg(10)->Arg(2000);

}  // namespace
