/*
 * Routes every time read through one atomic pointer to a clock source, which defaults to the real
 * steady and system clocks. SetClockSource swaps the source, and nullptr restores the real one.
 * tManualClock keeps two atomic nanosecond counts that start at real now and move only by Advance.
 * millis counts from process_start, which is taken from the real steady clock at static
 * initialisation.
 */
#include "core/clock.h"

namespace zel {
namespace {

class tRealClock : public tClockSource {
 public:
  SteadyTime SteadyNow() const override { return std::chrono::steady_clock::now(); }
  SystemTime SystemNow() const override { return std::chrono::system_clock::now(); }
};

const tRealClock real_clock;
std::atomic<const tClockSource*> current_clock{&real_clock};
const SteadyTime process_start = std::chrono::steady_clock::now();

}  // namespace

void SetClockSource(const tClockSource* source) { current_clock.store(source ? source : &real_clock); }

// Relaxed loads are used because only the pointer is read, and sources are const objects.
SteadyTime SteadyNow() { return current_clock.load(std::memory_order_relaxed)->SteadyNow(); }
SystemTime SystemNow() { return current_clock.load(std::memory_order_relaxed)->SystemNow(); }

// Starting at real now keeps manual times after process_start, so millis stays meaningful.
tManualClock::tManualClock()
    : steady_ns_(std::chrono::steady_clock::now().time_since_epoch().count()),
      system_ns_(std::chrono::duration_cast<std::chrono::nanoseconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count()) {}

SteadyTime tManualClock::SteadyNow() const {
  return SteadyTime(std::chrono::steady_clock::duration(steady_ns_.load()));
}

SystemTime tManualClock::SystemNow() const {
  return SystemTime(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::nanoseconds(system_ns_.load())));
}

void tManualClock::Advance(std::chrono::nanoseconds step) {
  // The step is cut to the steady clock's tick, and the system count takes it in nanoseconds.
  steady_ns_ += std::chrono::duration_cast<std::chrono::steady_clock::duration>(step).count();
  system_ns_ += step.count();
}

}  // namespace zel

uint64_t millis() {
  using namespace std::chrono;
  const auto since = zel::SteadyNow() - zel::process_start;
  // A source reading earlier than process_start gives 0 instead of a wrapped huge value.
  return since.count() < 0 ? 0 : static_cast<uint64_t>(duration_cast<milliseconds>(since).count());
}
