// The per-client stream codecs on one core: RAW binary and ASCII RAW frames
// out and in, and a fast-packet-sized ZQ binary message sent and read back.
// The input streams repeat one prepared frame forever, so the figures are the
// codecs' own cost; allocs_per_op shows the paths allocate nothing.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <string_view>

#include "bridge/raw_format.h"
#include "bridge/yd_format.h"
#include "bridge/zq_stream.h"
#include "tests/support/fake_stream.h"

extern std::atomic<uint64_t> allocations;  // n2k_frames_bench.cpp

namespace {

const uint8_t kData[8] = {0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x6F, 0x70, 0x81};

class tAllocCount {
 public:
  explicit tAllocCount(benchmark::State& state) : state_(state), before_(allocations.load()) {}
  ~tAllocCount() {
    state_.counters["allocs_per_op"] =
        benchmark::Counter(static_cast<double>(allocations.load() - before_), benchmark::Counter::kAvgIterations);
  }

 private:
  benchmark::State& state_;
  uint64_t before_;
};

void BM_RAW_Encode(benchmark::State& state) {
  uint8_t out[MaxRAWFrameLen];
  const tAllocCount count(state);
  for (auto _ : state) {
    benchmark::DoNotOptimize(RAW_Encode(0x09F80102, 8, kData, out));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_RAW_Encode);

void BM_RAW_to_YD(benchmark::State& state) {
  char out[MaxYDLineLen];
  RAW_to_YD(0x09F80102, 8, kData, true, out);  // time zone set-up is a one-off
  const tAllocCount count(state);
  for (auto _ : state) {
    benchmark::DoNotOptimize(RAW_to_YD(0x09F80102, 8, kData, true, out));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_RAW_to_YD);

bool ReadFrame(tRAWFrameReader& reader, N2kStream& in, tCAN_Frame& frame) { return reader.Read(in, frame); }
bool ReadFrame(tYDLineReader& reader, N2kStream& in, tCAN_Frame& frame) { return reader.GetYDFrame(in, frame); }

template <typename tReader>
void ReadFrames(benchmark::State& state, std::string_view bytes) {
  tFakeStream in(tFakeStream::tMode::repeat);
  in.Feed(bytes);
  tReader reader;
  tCAN_Frame frame;
  const tAllocCount count(state);
  for (auto _ : state) {
    if (!ReadFrame(reader, in, frame)) state.SkipWithError("no frame");
    benchmark::DoNotOptimize(frame);
  }
}

void BM_RAW_Read(benchmark::State& state) {
  ReadFrames<tRAWFrameReader>(state, std::string_view("\x09\xF8\x01\x02\x08\x1A\x2B\x3C\x4D\x5E\x6F\x70\x81", 13));
}
BENCHMARK(BM_RAW_Read);

void BM_YD_ReadLine(benchmark::State& state) {
  ReadFrames<tYDLineReader>(state, "09F80102 1A 2B 3C 4D 5E 6F 70 81\r\n");
}
BENCHMARK(BM_YD_ReadLine);

void BM_ZQ_RoundTrip(benchmark::State& state) {
  tN2kMsg msg;
  msg.Init(3, 129029, 35);
  for (int i = 0; i < 43; ++i) msg.AddByte(static_cast<uint8_t>(i * 7));
  tFakeStream pipe(tFakeStream::tMode::echo);
  tZQstream zq;
  zq.SetReadStream(&pipe);
  tZQstream::SendMessageToStream(msg, pipe);  // the pipe's buffer grows once
  zq.GetMessageFromStream();
  const tAllocCount count(state);
  for (auto _ : state) {
    tZQstream::SendMessageToStream(msg, pipe);
    benchmark::DoNotOptimize(zq.GetMessageFromStream());
  }
}
BENCHMARK(BM_ZQ_RoundTrip);

}  // namespace
