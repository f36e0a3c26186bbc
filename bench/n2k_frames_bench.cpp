// The frame layer on one core: receive-side assembly of single frames, fast
// packets and broadcast transport sessions through the node's receive loop,
// and the send path of a single-frame and a fast-packet PGN. The port is an
// in-memory loop of prepared frames, so the figures are the node's own cost.
// Items processed are frames.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "bridge/side/gateway_node.h"
#include "core/clock.h"
#include "tests/support/fake_can_port.h"

// Counts every allocation in the binary, to show the frame paths make none.
std::atomic<uint64_t> allocations{0};

void* operator new(size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// GCC cannot see that the new above is malloc underneath.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace {

std::vector<tFakeFrame> SingleFrames() {
  std::vector<tFakeFrame> out;
  for (int s = 1; s <= 8; ++s) {
    out.push_back(MakeFrame(127250, static_cast<uint8_t>(s), 0xFF, {1, 2, 3, 4, 5, 6, 7, 8}, 2));
  }
  return out;
}

// 43-byte 129029 from four sources, interleaved frame by frame.
std::vector<tFakeFrame> FastPackets() {
  std::vector<tFakeFrame> out;
  for (int n = 0; n < 7; ++n) {
    for (int s = 1; s <= 4; ++s) {
      const uint8_t src = static_cast<uint8_t>(s);
      out.push_back(n == 0 ? MakeFrame(129029, src, 0xFF, {0, 43, 1, 2, 3, 4, 5, 6}, 3)
                           : MakeFrame(129029, src, 0xFF, {static_cast<uint8_t>(n), 1, 2, 3, 4, 5, 6, 7}, 3));
    }
  }
  return out;
}

// A 150-byte BAM: announcement and 22 data frames.
std::vector<tFakeFrame> Transport() {
  std::vector<tFakeFrame> out = {MakeFrame(60416, 5, 0xFF, {32, 150, 0, 22, 255, 0x00, 0xEF, 0x01}, 7)};
  for (int seq = 1; seq <= 22; ++seq) {
    out.push_back(MakeFrame(60160, 5, 0xFF, {static_cast<uint8_t>(seq), 1, 2, 3, 4, 5, 6, 7}, 7));
  }
  return out;
}

struct tBenchNode {
  explicit tBenchNode(const std::vector<tFakeFrame>& frames) {
    // Plays the frames round and round; counts what is sent.
    auto owned = std::make_unique<tFakeCANPort>(tFakeCANPort::tOptions{.record_sent = false, .replay = true});
    for (const tFakeFrame& f : frames) owned->Queue(f);
    port = owned.get();
    node.SocketCAN.SetPort(std::move(owned));
    node.SetMode(N2km_ListenAndNode, 0x22);
    node.SetN2kCANSendFrameBufSize(CANFRAMEBUFSIZE);
    node.SetMsgHandler([this](const tN2kMsg& msg) {
      bytes += msg.DataLen;
      ++messages;
    });
    node.Open();
    clock.Advance(std::chrono::milliseconds(N2kAddressClaimTimeout));
  }
  zel::tScopedManualClock clock;
  tGateway_NMEA2000 node;
  tFakeCANPort* port = nullptr;
  uint64_t bytes = 0;
  uint64_t messages = 0;
};

void Report(benchmark::State& state, double frames, uint64_t allocated) {
  state.SetItemsProcessed(static_cast<int64_t>(frames));
  state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
  state.counters["allocs/frame"] = frames > 0 ? static_cast<double>(allocated) / frames : 0;
}

void Receive(benchmark::State& state, std::vector<tFakeFrame> (*frames)()) {
  tBenchNode b(frames());
  const uint64_t before = allocations.load();
  for (auto _ : state) b.node.ParseMessages();  // MaxFramesPerParse frames per pass
  const uint64_t allocated = allocations.load() - before;
  benchmark::DoNotOptimize(b.bytes);
  Report(state, static_cast<double>(state.iterations() * MaxFramesPerParse), allocated);
  state.counters["messages/s"] = benchmark::Counter(static_cast<double>(b.messages), benchmark::Counter::kIsRate);
}

void Send(benchmark::State& state, uint32_t pgn, int len) {
  tBenchNode b({});
  tN2kMsg msg;
  msg.Init(3, pgn, 0);
  for (int i = 0; i < len; ++i) msg.AddByte(static_cast<uint8_t>(i));
  // The claim starts a moment after the port opens and ends 250 ms later;
  // until then the node sends nothing of its own.
  for (int i = 0; i < 3; ++i) {
    b.clock.Advance(std::chrono::seconds(1));
    b.node.ParseMessages();
  }
  b.node.SendMsg(msg);  // the sequence-counter table is made on the first send
  const uint64_t sent = b.port->SentCount();
  const uint64_t before = allocations.load();
  for (auto _ : state) benchmark::DoNotOptimize(b.node.SendMsg(msg));
  const uint64_t frames = b.port->SentCount() - sent;
  if (frames == 0) state.SkipWithError("no frame left the node");
  Report(state, static_cast<double>(frames), allocations.load() - before);
}

}  // namespace

BENCHMARK_CAPTURE(Receive, single_frames, SingleFrames);
BENCHMARK_CAPTURE(Receive, fast_packets, FastPackets);
BENCHMARK_CAPTURE(Receive, transport_bam, Transport);
BENCHMARK_CAPTURE(Send, single_frame_127488, 127488u, 8);
BENCHMARK_CAPTURE(Send, fast_packet_129029_43_bytes, 129029u, 43);
