// Publishing through the hub with sixteen clients of mixed formats: the cost
// the service loop pays per primary-bus frame and per bridged message.
#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <iostream>
#include <vector>

#include "bridge/bridge_hub.h"

extern std::atomic<uint64_t> allocations;  // n2k_frames_bench.cpp

namespace {

// 4 RAW, 4 ASCII RAW, 4 message log, 2 Actisense, 2 ZQ.
constexpr std::array<tStreamtype, 16> Mix = {raw_can_stream, raw_can_stream, raw_can_stream, raw_can_stream,
                                             YD_stream,      YD_stream,      YD_stream,      YD_stream,
                                             msglog_stream,  msglog_stream,  msglog_stream,  msglog_stream,
                                             actisense_stream, actisense_stream, ZQ_stream, ZQ_stream};

// The hub's slot lines would mix with the results.
struct tQuiet {
  std::streambuf* saved = std::cout.rdbuf(nullptr);
  ~tQuiet() { std::cout.rdbuf(saved); }
};

struct tClients {
  std::vector<tServe_N2kStream*> pipes;
  std::vector<uint8_t> sink = std::vector<uint8_t>(1 << 20);
  tClients() {
    const tQuiet quiet;
    for (const tStreamtype type : Mix) pipes.push_back(Bridge_Hub.AddStreamHandler(type, nullptr));
  }
  ~tClients() {
    const tQuiet quiet;
    for (tServe_N2kStream* pipe : pipes) Bridge_Hub.RemoveStreamHandler(pipe);
  }
  // What the connection threads do, so queues stay short as with clients that keep up.
  void Drain() {
    for (tServe_N2kStream* pipe : pipes) pipe->PopForSend(sink.data(), sink.size());
  }
};

template <typename Publish>
void Run(benchmark::State& state, Publish&& publish) {
  tClients clients;
  const uint64_t before = allocations.load();
  int n = 0;
  for (auto _ : state) {
    publish();
    if (++n % 64 == 0) clients.Drain();
  }
  state.counters["allocs/op"] =
      benchmark::Counter(static_cast<double>(allocations.load() - before), benchmark::Counter::kAvgIterations);
  clients.Drain();
}

void BM_DistributeFrame(benchmark::State& state) {
  const uint8_t data[8] = {0x01, 0x10, 0x20, 0xFF, 0x7F, 0xFF, 0x7F, 0xFD};
  Run(state, [&] { Bridge_Hub.DistributeMessage(0x09F11223, 8, data); });
}
BENCHMARK(BM_DistributeFrame);

void BM_DistributeMessage(benchmark::State& state) {
  tN2kMsg msg;
  msg.Init(2, 129029, 35, 255);
  for (int i = 0; i < 43; ++i) msg.AddByte(static_cast<uint8_t>(i * 37));
  Run(state, [&] { Bridge_Hub.DistributeMessage(msg); });
}
BENCHMARK(BM_DistributeMessage);

}  // namespace
