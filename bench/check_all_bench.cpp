// One service-loop pass of the device manager over the twelve slots of a B
// board: every device reads its TP, every function decides whether its PGNs
// are due and builds those that are. Two passes matter: the common one, every
// 10 ms, where nothing is due, and the one where every PGN is due at once.
// The clock is a manual one, so which pass it is does not depend on timing.
// allocs/pass counts every allocation of the pass; msgs/pass the messages sent.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>

#include "bench/twelve_slots.h"
#include "core/clock.h"
#include "hw/device_manager.h"

extern std::atomic<uint64_t> allocations;  // n2k_frames_bench.cpp

namespace {

using namespace std::chrono_literals;

// Longer than any interval the slots use (128777's 5 s) and shorter than the
// gap after which the fuel trip stops counting.
constexpr auto Every_PGN_Due = 10s;

void CheckAllPasses(benchmark::State& state, std::chrono::milliseconds step) {
  zel::tScopedManualClock clock;
  tTwelveSlots slots;
  if (!slots.loaded || DeviceManager.device_list.size() != 12) {
    state.SkipWithError("the twelve slots are not configured");
    return;
  }
  DeviceManager.CheckAll();  // never sent: everything goes out once
  const uint64_t sent_before = slots.sent;
  const uint64_t allocated_before = allocations.load();
  for (auto _ : state) {
    clock.Advance(step);
    DeviceManager.CheckAll();
  }
  const uint64_t allocated = allocations.load() - allocated_before;
  const uint64_t sent = slots.sent - sent_before;
  // Counters are filled after the counts are taken: they allocate themselves.
  state.counters["allocs/pass"] =
      benchmark::Counter(static_cast<double>(allocated), benchmark::Counter::kAvgIterations);
  state.counters["msgs/pass"] = benchmark::Counter(static_cast<double>(sent), benchmark::Counter::kAvgIterations);
}

void BM_CheckAll_NothingDue(benchmark::State& state) { CheckAllPasses(state, 0ms); }
BENCHMARK(BM_CheckAll_NothingDue);

void BM_CheckAll_EveryPGNDue(benchmark::State& state) { CheckAllPasses(state, Every_PGN_Due); }
BENCHMARK(BM_CheckAll_EveryPGNDue);

}  // namespace
