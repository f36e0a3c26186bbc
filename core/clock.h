#pragma once
// The one clock of the gateway. Everything that measures time asks here, so
// tests can swap in a clock they advance by hand (tManualClock) and check
// 250 ms claims, 10 s watchdogs or 600 s record lives without waiting.

#include <atomic>
#include <chrono>
#include <cstdint>

namespace zel {

using SteadyTime = std::chrono::steady_clock::time_point;
using SystemTime = std::chrono::system_clock::time_point;

class tClockSource {
 public:
  virtual ~tClockSource() = default;
  virtual SteadyTime SteadyNow() const = 0;
  virtual SystemTime SystemNow() const = 0;
};

// Installs a replacement clock (not owned; must outlive its use), or the real
// one again with nullptr.
void SetClockSource(const tClockSource* source);

SteadyTime SteadyNow();
SystemTime SystemNow();

// A clock that stands still until told to move. Thread-safe.
class tManualClock : public tClockSource {
 public:
  tManualClock();
  SteadyTime SteadyNow() const override;
  SystemTime SystemNow() const override;
  void Advance(std::chrono::nanoseconds step);

 private:
  std::atomic<int64_t> steady_ns_;
  std::atomic<int64_t> system_ns_;
};

// Installs a manual clock for the life of a scope (tests).
class tScopedManualClock : public tManualClock {
 public:
  tScopedManualClock() { SetClockSource(this); }
  ~tScopedManualClock() override { SetClockSource(nullptr); }
  tScopedManualClock(const tScopedManualClock&) = delete;
  tScopedManualClock& operator=(const tScopedManualClock&) = delete;
};

}  // namespace zel

// Milliseconds on the steady clock since the process started.
uint64_t millis();
