#pragma once
// Waiting for a condition instead of sleeping a fixed time: the condition is
// asked every few milliseconds until it holds or the deadline passes.

#include <chrono>
#include <thread>

// True as soon as done() is; false when it still is not after timeout.
template <typename Done>
bool WaitUntil(Done&& done, std::chrono::milliseconds timeout,
               std::chrono::milliseconds period = std::chrono::milliseconds(5)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(period);
  }
  return true;
}
