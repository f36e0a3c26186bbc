// A received NMEA 0183 sentence taken the gateway's whole way on one core:
// Set_Message, then Handle_NMEA0183Msg with the pairs RMC -> 129025 and
// 129026, GGA -> 129029, MWV -> 130306 (tracker, handler, boat data, the PGNs
// built and handed to the secondary node, whose sends end in a counter here
// instead of a CAN port). Each iteration takes the next of 64 texts of its
// type, so the duplicate check never skips the conversion; their lengths
// differ, so a record that keeps the last text must make room for a longer one.
// allocs/sentence counts every allocation on that way; msgs/sentence the
// messages sent.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "n0183/n0183_msg.h"
#include "n0183/n0183_to_n2k.h"
#include "n0183/n0183_tracker.h"
#include "tests/n0183/sentence_text.h"
#include "tests/support/n0183_in_sink.h"

extern std::atomic<uint64_t> allocations;  // n2k_frames_bench.cpp

namespace {

constexpr int Variants = 64;
uint64_t sent = 0;

// Variants of one sentence, shortest first: %d takes 0..63, then the
// checksum is added (trailing empty fields kept, as receivers send them).
std::vector<std::string> Texts(const char* pattern) {
  std::vector<std::string> texts;
  for (int i = 0; i < Variants; ++i) {
    char body[tZEL_N0183msg::MaxBodyLen + 1];
    std::snprintf(body, sizeof body, pattern, i);
    texts.push_back(n0183_test::WithChecksum(body));
  }
  return texts;
}

void SetUp() {
  static const bool done = [] {
    DivertSecondaryNode([](const tN2kMsg&) { ++sent; });
    ConfigureN0183In({"RMC129025", "RMC129026", "GGA129029", "MWV130306"});
    return true;
  }();
  (void)done;
}

void Convert(benchmark::State& state, const char* pattern) {
  SetUp();
  const std::vector<std::string> texts = Texts(pattern);
  if (texts.empty()) {
    state.SkipWithError("pattern makes no sentence");
    return;
  }
  tZEL_N0183msg msg;
  // The type is known to the tracker (its first sentence is told on the
  // console), from a text shorter than those to come.
  N0183in_Tracker.ClearList();
  if (!msg.Set_Message(texts[0])) state.SkipWithError("sentence refused");
  Handle_NMEA0183Msg(msg);
  size_t next = 1;
  const uint64_t sent_before = sent;
  const uint64_t before = allocations.load();
  for (auto _ : state) {
    if (!msg.Set_Message(texts[next])) state.SkipWithError("sentence refused");
    Handle_NMEA0183Msg(msg);
    next = (next + 1) % texts.size();
  }
  const uint64_t allocated = allocations.load() - before;
  // Counters are filled after the counts are taken: they allocate themselves.
  state.SetItemsProcessed(state.iterations());
  state.counters["allocs/sentence"] =
      benchmark::Counter(static_cast<double>(allocated), benchmark::Counter::kAvgIterations);
  state.counters["msgs/sentence"] =
      benchmark::Counter(static_cast<double>(sent - sent_before), benchmark::Counter::kAvgIterations);
}

}  // namespace

BENCHMARK_CAPTURE(Convert, rmc, "$GPRMC,214350,A,4023.8600,N,00339.1630,W,%d.8,12.5,140605,2.5,W,A");
BENCHMARK_CAPTURE(Convert, gga, "$GPGGA,214350,4023.8600,N,00339.1630,W,1,09,2.0,%d.7,M,51.6,M,,");
BENCHMARK_CAPTURE(Convert, mwv, "$IIMWV,%d.0,R,10.5,N,A");
