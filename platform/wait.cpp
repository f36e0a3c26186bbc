#include "platform/wait.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

tWakeup::tWakeup() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

tWakeup::~tWakeup() {
  if (fd_ >= 0) ::close(fd_);
}

// Write first, raise the flag after; Drain reads first, lowers it after. A
// Notify that finds the flag up writes nothing, and what it announced is
// there when the drained caller looks. One that writes while Drain finds the
// flag down leaves the descriptor readable for a moment: the next wait ends
// at once and the next Drain reads it.
void tWakeup::Notify() {
  if (raised_.load()) return;
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(fd_, &one, sizeof one);
  raised_ = true;
}

bool tWakeup::Drain() {
  if (!raised_.load()) return false;
  uint64_t count;
  [[maybe_unused]] const ssize_t n = ::read(fd_, &count, sizeof count);
  raised_ = false;
  return true;
}

void tWaitSet::Add(int fd) {
  if (fd >= 0 && count_ < Capacity) fds_[count_++] = fd;
}

bool tWaitSet::Wait(std::chrono::nanoseconds timeout) const {
  if (ready_) return true;
  std::array<pollfd, Capacity> polled;
  for (size_t i = 0; i < count_; ++i) polled[i] = {fds_[i], POLLIN, 0};
  if (timeout.count() < 0) timeout = std::chrono::nanoseconds(0);
  const timespec limit{static_cast<time_t>(timeout.count() / 1'000'000'000),
                       static_cast<long>(timeout.count() % 1'000'000'000)};
  // A signal ends the wait early; the caller's pass runs and waits again.
  return ::ppoll(polled.data(), count_, &limit, nullptr) > 0;
}
