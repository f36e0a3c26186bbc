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
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "core/clock.h"
#include "n2k/can_id.h"
#include "bridge/side/gateway_node.h"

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

struct tFrame {
  uint32_t id;
  uint8_t len;
  uint8_t data[8];
};

// Plays a fixed list of frames round and round; swallows what is sent.
class tLoopPort : public tCANPort {
 public:
  explicit tLoopPort(std::vector<tFrame> frames) : frames_(std::move(frames)) {}
  bool Open(const char*) override { return true; }
  bool GetFrame(uint32_t& id, uint8_t& len, uint8_t* buf) override {
    if (frames_.empty()) return false;
    const tFrame& f = frames_[next_];
    next_ = next_ + 1 == frames_.size() ? 0 : next_ + 1;
    id = f.id | CAN_Extended_Frame_Flag;
    len = f.len;
    std::memcpy(buf, f.data, 8);
    return true;
  }
  bool SendFrame(uint32_t, uint8_t, const uint8_t*) override {
    ++sent;
    return true;
  }
  void Close() override {}
  bool IsOpen() const override { return true; }
  uint64_t sent = 0;

 private:
  std::vector<tFrame> frames_;
  size_t next_ = 0;
};

tFrame Frame(uint8_t priority, uint32_t pgn, uint8_t source, uint8_t destination, std::initializer_list<int> bytes) {
  tFrame f{n2k::EncodeCANId(priority, pgn, source, destination), static_cast<uint8_t>(bytes.size()), {}};
  int i = 0;
  for (int b : bytes) f.data[i++] = static_cast<uint8_t>(b);
  return f;
}

std::vector<tFrame> SingleFrames() {
  std::vector<tFrame> out;
  for (int s = 1; s <= 8; ++s) out.push_back(Frame(2, 127250, static_cast<uint8_t>(s), 0xFF, {1, 2, 3, 4, 5, 6, 7, 8}));
  return out;
}

// 43-byte 129029 from four sources, interleaved frame by frame.
std::vector<tFrame> FastPackets() {
  std::vector<tFrame> out;
  for (int n = 0; n < 7; ++n) {
    for (int s = 1; s <= 4; ++s) {
      const uint8_t src = static_cast<uint8_t>(s);
      out.push_back(n == 0 ? Frame(3, 129029, src, 0xFF, {0, 43, 1, 2, 3, 4, 5, 6})
                           : Frame(3, 129029, src, 0xFF, {n, 1, 2, 3, 4, 5, 6, 7}));
    }
  }
  return out;
}

// A 150-byte BAM: announcement and 22 data frames.
std::vector<tFrame> Transport() {
  std::vector<tFrame> out = {Frame(7, 60416, 5, 0xFF, {32, 150, 0, 22, 255, 0x00, 0xEF, 0x01})};
  for (int seq = 1; seq <= 22; ++seq) out.push_back(Frame(7, 60160, 5, 0xFF, {seq, 1, 2, 3, 4, 5, 6, 7}));
  return out;
}

struct tBenchNode {
  explicit tBenchNode(std::vector<tFrame> frames) {
    auto owned = std::make_unique<tLoopPort>(std::move(frames));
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
  tLoopPort* port = nullptr;
  uint64_t bytes = 0;
  uint64_t messages = 0;
};

void Report(benchmark::State& state, double frames, uint64_t allocated) {
  state.SetItemsProcessed(static_cast<int64_t>(frames));
  state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
  state.counters["allocs/frame"] = frames > 0 ? static_cast<double>(allocated) / frames : 0;
}

void Receive(benchmark::State& state, std::vector<tFrame> (*frames)()) {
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
  b.node.SendMsg(msg);  // the sequence-counter table is made on the first send
  const uint64_t sent = b.port->sent;
  const uint64_t before = allocations.load();
  for (auto _ : state) benchmark::DoNotOptimize(b.node.SendMsg(msg));
  Report(state, static_cast<double>(b.port->sent - sent), allocations.load() - before);
}

}  // namespace

BENCHMARK_CAPTURE(Receive, single_frames, SingleFrames);
BENCHMARK_CAPTURE(Receive, fast_packets, FastPackets);
BENCHMARK_CAPTURE(Receive, transport_bam, Transport);
BENCHMARK_CAPTURE(Send, single_frame_127488, 127488u, 8);
BENCHMARK_CAPTURE(Send, fast_packet_129029_43_bytes, 129029u, 43);
