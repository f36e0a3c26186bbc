#pragma once
// Sleeping until something has input, for the service loop's wait between
// passes: a set of descriptors polled together, and a wake-up other threads
// can raise.

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>

// A descriptor that other threads make readable to end a wait at once.
class tWakeup {
 public:
  tWakeup();
  ~tWakeup();
  tWakeup(const tWakeup&) = delete;
  tWakeup& operator=(const tWakeup&) = delete;

  // Any thread. Only the first call after a Drain makes a system call.
  void Notify();
  // The waiting thread, before it looks at what woke it: false (and no
  // system call) when nothing was raised since the last Drain.
  bool Drain();
  int Descriptor() const { return fd_; }

 private:
  int fd_ = -1;
  std::atomic<bool> raised_{false};
};

class tWaitSet {
 public:
  static constexpr size_t Capacity = 16;

  void Clear() {
    count_ = 0;
    ready_ = false;
  }
  // Negative descriptors (ports not open) and those beyond Capacity are ignored.
  void Add(int fd);
  // Input is already waiting outside any descriptor: the wait ends at once.
  void MarkReady() { ready_ = true; }
  size_t Size() const { return count_; }
  // Until a descriptor has input or the timeout passes; true when woken by input.
  bool Wait(std::chrono::nanoseconds timeout) const;

 private:
  std::array<int, Capacity> fds_{};
  size_t count_ = 0;
  bool ready_ = false;
};
