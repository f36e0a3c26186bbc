#pragma once
// An event that may come thousands of times a second (a full table, an
// oversized message): counted every time, told on the console at most once a
// period, with how many came since it was last told.

#include <chrono>
#include <cstdint>

#include "core/clock.h"

class tOccasionalReport {
 public:
  explicit tOccasionalReport(std::chrono::seconds period = std::chrono::seconds(60)) : period_(period) {}

  // Counts one event. True when it is to be told now (the first, or the first
  // after a period); `since` is then the events since the last one told, this
  // one included.
  bool Count(uint32_t& since) {
    ++total_;
    ++untold_;
    const zel::SteadyTime now = zel::SteadyNow();
    if (told_ && now - last_told_ < period_) return false;
    told_ = true;
    last_told_ = now;
    since = untold_;
    untold_ = 0;
    return true;
  }
  uint32_t Total() const { return total_; }

 private:
  std::chrono::seconds period_;
  zel::SteadyTime last_told_{};
  bool told_ = false;
  uint32_t total_ = 0;
  uint32_t untold_ = 0;
};
