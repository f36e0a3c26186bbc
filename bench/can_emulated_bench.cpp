// The emulated CAN bus between endpoints of one process: the cost of one
// frame written and read (both sides' system calls), with one and with three
// listeners.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/can_emulated.h"

namespace {

// Builds a throwaway emulated bus in its own mkdtemp directory: one talking port and the given
// number of listening ports, all opened on the same bus name "vcan0".
class tBenchBus {
 public:
  explicit tBenchBus(int listeners) {
    std::string pattern = (std::filesystem::temp_directory_path() / "zel-can-bench-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
    talker_ = std::make_unique<tEmulatedCANPort>(dir_);
    talker_->Open("vcan0");
    for (int i = 0; i < listeners; ++i) {
      listeners_.push_back(std::make_unique<tEmulatedCANPort>(dir_));
      listeners_.back()->Open("vcan0");
    }
  }
  // The ports are destroyed first, and only then is the bus directory removed with everything in
  // it.
  ~tBenchBus() {
    talker_.reset();
    listeners_.clear();
    std::filesystem::remove_all(dir_);
  }
  tEmulatedCANPort& Talker() { return *talker_; }
  std::vector<std::unique_ptr<tEmulatedCANPort>>& Listeners() { return listeners_; }

 private:
  std::string dir_;
  std::unique_ptr<tEmulatedCANPort> talker_;
  std::vector<std::unique_ptr<tEmulatedCANPort>> listeners_;
};

void BM_EmulatedFrameRoundTrip(benchmark::State& state) {
  tBenchBus bus(static_cast<int>(state.range(0)));
  uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint32_t id = 0;
  uint8_t len = 0;
  uint8_t buf[8];
  int64_t received = 0;
  for (auto _ : state) {
    bus.Talker().SendFrame(0x09F80102, 8, data);
    // Each listener tries exactly one read per frame sent, so a frame not yet readable on that
    // read is counted as missing.
    for (auto& listener : bus.Listeners()) received += listener->GetFrame(id, len, buf) ? 1 : 0;
  }
  // With 3 listeners and 1,000 iterations, 3,000 reads must have returned a frame; any shortfall
  // marks the run as failed instead of reporting its time.
  if (received != state.iterations() * state.range(0)) state.SkipWithError("frames lost");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EmulatedFrameRoundTrip)->Arg(1)->Arg(3);

}  // namespace
