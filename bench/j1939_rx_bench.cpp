// The J1939 link's receive path on one core: single frames to their handler,
// broadcast transfers (a 20-byte one of 4 frames and a largest one of 256),
// and a connection-mode transfer answered packet by packet. The port replays
// prepared frames round and round and only counts what is sent, so the
// figures are the link's own cost. Items processed are frames; allocs/frame
// counts every allocation on the way.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/clock.h"
#include "engines/j1939_link.h"
#include "tests/support/fake_can_port.h"

extern std::atomic<uint64_t> allocations;  // n2k_frames_bench.cpp

namespace {

uint64_t bytes_handled = 0;

bool Count(unsigned char, int len, const unsigned char*) {
  bytes_handled += static_cast<uint64_t>(len);
  return true;
}

tFakeFrame Frame(uint32_t id, std::initializer_list<uint8_t> bytes) {
  tFakeFrame f;
  f.id = id;
  f.len = static_cast<uint8_t>(bytes.size());
  std::copy(bytes.begin(), bytes.end(), f.data.begin());
  return f;
}

constexpr uint8_t Own = 128;  // the first address the link claims on a quiet bus

// Engine speed, temperatures, fluid levels and fuel economy from two engines.
std::vector<tFakeFrame> SingleFrames() {
  std::vector<tFakeFrame> out;
  for (const uint32_t base : {0x0CF00400U, 0x18FEEE00U, 0x18FEEF00U, 0x18FEF200U}) {
    for (const uint8_t source : {0, 1}) out.push_back(Frame(base | source, {1, 2, 3, 4, 5, 6, 7, 8}));
  }
  return out;
}

std::vector<tFakeFrame> Transfer(uint8_t control, uint8_t destination, int size) {
  const int packets = (size + 6) / 7;
  std::vector<tFakeFrame> out = {Frame(0x1CEC0000U | destination << 8 | 0x20,
                                       {control, static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8),
                                        static_cast<uint8_t>(packets), 0xFF, 0xCA, 0xFE, 0x00})};
  for (int n = 1; n <= packets; ++n) {
    out.push_back(Frame(0x1CEB0000U | destination << 8 | 0x20, {static_cast<uint8_t>(n), 1, 2, 3, 4, 5, 6, 7}));
  }
  return out;
}

void Receive(benchmark::State& state, const std::vector<tFakeFrame>& frames) {
  zel::tScopedManualClock clock;
  auto owned = std::make_unique<tFakeCANPort>(tFakeCANPort::tOptions{.record_sent = false, .replay = true});
  for (const tFakeFrame& f : frames) owned->Queue(f);
  tJ1939_CAN link(std::move(owned));
  link.Open("can1");
  for (const uint32_t pgn : {0xF004U, 0xFEEEU, 0xFEEFU, 0xFEF2U, 0xFECAU}) link.RegisterHandler(pgn, Count);
  link.ParseMessages();
  clock.Advance(std::chrono::milliseconds(tJ1939_CAN::Claim_Wait_ms));
  link.ParseMessages();
  if (!link.AddressClaimed() || link.SourceAddress() != Own) state.SkipWithError("no address claimed");
  link.ParseMessages();  // the sessions are made on first contact
  bytes_handled = 0;

  const uint64_t before = allocations.load();
  for (auto _ : state) link.ParseMessages();  // Frames_Per_Call frames a call
  const uint64_t allocated = allocations.load() - before;
  // Counters are filled after the counts are taken: they allocate themselves.
  const double taken = static_cast<double>(state.iterations()) * tJ1939_CAN::Frames_Per_Call;
  state.SetItemsProcessed(static_cast<int64_t>(taken));
  state.counters["s/frame"] = benchmark::Counter(taken, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocs/frame"] = static_cast<double>(allocated) / taken;
  state.counters["bytes/frame"] = static_cast<double>(bytes_handled) / taken;
}

void BM_J1939_SingleFrames(benchmark::State& state) { Receive(state, SingleFrames()); }
void BM_J1939_BAM20(benchmark::State& state) { Receive(state, Transfer(32, 0xFF, 20)); }
void BM_J1939_BAM1785(benchmark::State& state) { Receive(state, Transfer(32, 0xFF, 1785)); }
void BM_J1939_Connection20(benchmark::State& state) { Receive(state, Transfer(16, Own, 20)); }

BENCHMARK(BM_J1939_SingleFrames);
BENCHMARK(BM_J1939_BAM20);
BENCHMARK(BM_J1939_BAM1785);
BENCHMARK(BM_J1939_Connection20);

}  // namespace
