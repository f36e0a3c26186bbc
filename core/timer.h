#pragma once
// Restartable interval timer and a tracker of the average gap between events,
// both on the gateway clock. A tTimer may be reset from one thread while
// another polls it (the watchdog is fed from the command port).

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>

#include "core/clock.h"

class tTimer {
 public:
  explicit tTimer(std::chrono::nanoseconds delay);
  explicit tTimer(int64_t delay_ns) : tTimer(std::chrono::nanoseconds(delay_ns)) {}
  void Reset();
  void Set(std::chrono::nanoseconds delay);
  bool Ready() const;  // strictly more than the delay has passed
  bool ReadyReset();   // as Ready, and restarts when true

 private:
  std::atomic<int64_t> _starttime_ns;
  std::atomic<int64_t> _delay_ns;
};

class tIntervalTracker {
 public:
  static constexpr int total_time_samples = 8;
  static constexpr int life_secs = 600;
  static constexpr int life_current = 60;
  static constexpr int max_interval_secs = 30;
  static constexpr int minimum_interval_samples = 3;

  tIntervalTracker() { Clear(); }
  void Clear();
  void Mark();
  int32_t AverageInterval_ms() const;  // 0 until three samples are positive
  int64_t LastSeen_ms() const;

 private:
  zel::SteadyTime last_seen;
  std::array<int32_t, total_time_samples> interval_samples{};
  int next_sample = 0;
};
