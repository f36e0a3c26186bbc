/*
 * Holds a ring of Window_s + 1 one-second buckets. Roll moves the current bucket on by the whole
 * seconds elapsed since its first call. The rate queries average the completed buckets behind the
 * current one.
 */
#include "bridge/side/bus_stats.h"

#include <algorithm>

tBusStats::tBusStats() : tables_(std::make_unique<tTables>()) {}
tBusStats::~tBusStats() = default;

void tBusStats::Roll(zel::SteadyTime now) {
  if (!started_) {
    started_ = true;
    origin_ = now;
    return;
  }
  const int64_t second = std::chrono::duration_cast<std::chrono::seconds>(now - origin_).count();
  // Calls within the same second keep adding to the current bucket.
  if (second <= second_) return;
  // After a silence longer than the window every bucket is empty alike.
  const int64_t steps = std::min<int64_t>(second - second_, Window_s + 1);
  for (int64_t i = 0; i < steps; ++i) {
    current_ = (current_ + 1) % tables_->buckets.size();
    tables_->buckets[current_] = tBucket{};
  }
  completed_ = static_cast<unsigned>(std::min<int64_t>(completed_ + (second - second_), Window_s));
  second_ = second;
}

const tBusStats::tBucket& tBusStats::Completed(unsigned back) const {
  const size_t size = tables_->buckets.size();
  // Adding size before subtracting keeps the unsigned index from wrapping. With current_ 0 and
  // back 1 this gives bucket 60.
  return tables_->buckets[(current_ + size - back) % size];
}

tBusStats::tRates tBusStats::Rates(unsigned seconds) const {
  const unsigned n = std::min(seconds, completed_);
  if (n == 0) return {};
  uint64_t rx = 0, tx = 0, bits = 0;
  for (unsigned back = 1; back <= n; ++back) {
    const tBucket& bucket = Completed(back);
    rx += bucket.rx;
    tx += bucket.tx;
    bits += bucket.bits;
  }
  // For example, 1000 eight-byte frames in one second are 131000 bits, which gives a load_percent
  // of 52.4.
  return {.rx_fps = static_cast<double>(rx) / n,
          .tx_fps = static_cast<double>(tx) / n,
          .load_percent = 100.0 * static_cast<double>(bits) / (n * Bus_Bits_Per_Second)};
}

double tBusStats::SourceFps(uint8_t source, unsigned seconds) const {
  const unsigned n = std::min(seconds, completed_);
  if (n == 0) return 0;
  uint64_t rx = 0;
  for (unsigned back = 1; back <= n; ++back) rx += Completed(back).source_rx[source];
  return static_cast<double>(rx) / n;
}
