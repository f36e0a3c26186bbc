/*
 * tTimer keeps its start and delay as atomic nanosecond counts on the gateway steady clock.
 * tIntervalTracker keeps a ring of eight millisecond gaps between marks.
 */
#include "core/timer.h"

namespace {
int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(zel::SteadyNow().time_since_epoch()).count();
}
}  // namespace

tTimer::tTimer(std::chrono::nanoseconds delay) : _starttime_ns(NowNs()), _delay_ns(delay.count()) {}

void tTimer::Reset() { _starttime_ns = NowNs(); }

void tTimer::Set(std::chrono::nanoseconds delay) {
  _delay_ns = delay.count();
  _starttime_ns = NowNs();
}

// The comparison is strict: with a 1 s delay, the timer is ready only once more than 1e9 ns have
// passed.
bool tTimer::Ready() const { return NowNs() - _starttime_ns.load() > _delay_ns.load(); }

bool tTimer::ReadyReset() {
  if (!Ready()) return false;
  Reset();
  return true;
}

void tIntervalTracker::Clear() {
  interval_samples.fill(0);
  next_sample = 0;
  last_seen = zel::SteadyNow();
}

void tIntervalTracker::Mark() {
  // Stores the gap since the previous mark; the first mark after Clear stores the time since
  // Clear.
  interval_samples[static_cast<size_t>(next_sample)] = static_cast<int32_t>(LastSeen_ms());
  next_sample = (next_sample + 1) % total_time_samples;
  last_seen = zel::SteadyNow();
}

int32_t tIntervalTracker::AverageInterval_ms() const {
  int64_t sum = 0;
  int count = 0;
  for (const int32_t sample : interval_samples) {
    if (sample > 0) {
      sum += sample;
      ++count;
    }
  }
  // Zero slots, whether unfilled or from gaps under 1 ms, are ignored. Samples 100, 200 and 300
  // average to 200; only two samples give 0.
  return count < minimum_interval_samples ? 0 : static_cast<int32_t>(sum / count);
}

int64_t tIntervalTracker::LastSeen_ms() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(zel::SteadyNow() - last_seen).count();
}
