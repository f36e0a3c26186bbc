// The NMEA 0183 output on one core: an NMEA 2000 message taken the gateway's
// way through Handle_PGN_for_NMEA0183_Gateway (handler, BDo, the builders with
// the stutter rule, the outbound tracker, the hub) to one NMEA 0183 client,
// whose queue is drained every iteration. Each iteration takes the next of 64
// messages whose values move, so the tracker never holds a sentence back as a
// repeat of the last.
//   gga    129029 -> GGA
//   mwv    130306 (apparent) -> MWV
//   rmc    129025 and 129026 -> RMC, the two in turn as a GNSS sends them: the
//          stutter rule hands the trigger back and forth and builds on four
//          messages of six
//   every  every PGN paired with every sentence, the 24 PGNs in turn: each
//          builder's steady path, repeats within 950 ms held back included
// Items are messages. sentences/msg counts what the client got;
// allocs/sentence every allocation on the way, once each sentence type is
// known to the tracker (a new type is told on the console, once).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string_view>
#include <vector>

#include "bridge/bridge_hub.h"
#include "core/config.h"
#include "n0183/n0183_module.h"
#include "n0183/n0183_out_tables.h"
#include "n0183/n0183_tracker.h"
#include "n0183/n2k_to_n0183.h"
#include "tests/support/n0183_out_samples.h"

extern std::atomic<uint64_t> allocations;  // n2k_frames_bench.cpp

namespace {

constexpr int Steps = 64;

// The client's queue emptied; the sentences it held.
uint64_t Drain(tServe_N2kStream& client) {
  static uint8_t bytes[4096];
  uint64_t sentences = 0;
  for (size_t n; (n = client.PopForSend(bytes, sizeof bytes)) > 0;) {
    sentences += static_cast<uint64_t>(std::count(bytes, bytes + n, '$'));
  }
  return sentences;
}

// The converter with these pairs, BDo and the tracker afresh.
void Configure(std::vector<tZEL_config::tN0183Entry> pairs) {
  configuration.N0183_out = std::move(pairs);
  Initialize_N0183_Out_Handlers();
  N0183_gateway_is_active = true;
  BDo = tN0183BoatData{};
  N0183out_Tracker.ClearList();
}

// Steps of each PGN, the PGNs in turn within a step.
std::vector<tN2kMsg> Messages(const std::vector<unsigned long>& pgns) {
  std::vector<tN2kMsg> messages;
  for (int step = 0; step < Steps; ++step) {
    for (unsigned long pgn : pgns) messages.push_back(N0183OutSample(pgn, step));
  }
  return messages;
}

void Output(benchmark::State& state, const std::vector<tZEL_config::tN0183Entry>& pairs,
            const std::vector<unsigned long>& pgns) {
  Configure(pairs);
  tServe_N2kStream* client = Bridge_Hub.AddStreamHandler(N0183_stream, nullptr);
  if (client == nullptr) {
    state.SkipWithError("no hub slot");
    return;
  }
  const std::vector<tN2kMsg> messages = Messages(pgns);
  // Every sentence type meets the tracker once before the count.
  for (const tN2kMsg& msg : messages) Handle_PGN_for_NMEA0183_Gateway(msg);
  Drain(*client);
  size_t next = 0;
  uint64_t sentences = 0;
  const uint64_t before = allocations.load();
  for (auto _ : state) {
    Handle_PGN_for_NMEA0183_Gateway(messages[next]);
    sentences += Drain(*client);
    next = next + 1 < messages.size() ? next + 1 : 0;
  }
  const uint64_t allocated = allocations.load() - before;
  Bridge_Hub.RemoveStreamHandler(client);
  if (sentences == 0) state.SkipWithError("no sentence reached the client");
  // Counters are filled after the counts are taken: they allocate themselves.
  state.SetItemsProcessed(state.iterations());
  state.counters["sentences/msg"] =
      benchmark::Counter(static_cast<double>(sentences), benchmark::Counter::kAvgIterations);
  state.counters["allocs/sentence"] =
      benchmark::Counter(sentences == 0 ? 0.0 : static_cast<double>(allocated) / static_cast<double>(sentences));
}

void EveryPair(benchmark::State& state) {
  std::vector<unsigned long> pgns;
  for (const tN0183OutHandlerRow& handler : N0183OutHandlerRows()) pgns.push_back(handler.pgn_number);
  Output(state, EveryN0183OutPair(), pgns);
}

}  // namespace

BENCHMARK_CAPTURE(Output, gga, {{129029, "GGA"}}, {129029});
BENCHMARK_CAPTURE(Output, mwv, {{130306, "MWV"}}, {130306});
BENCHMARK_CAPTURE(Output, rmc, {{129025, "RMC"}, {129026, "RMC"}}, {129025, 129026});
BENCHMARK(EveryPair)->Name("Output/every");
