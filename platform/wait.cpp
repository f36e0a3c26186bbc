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

void tWakeup::Notify() {
  if (raised_.exchange(true)) return;
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(fd_, &one, sizeof one);
}

// Read first, lower the flag after: a Notify in between finds the flag up and
// writes nothing, but what it announced is there when the caller looks.
void tWakeup::Drain() {
  uint64_t count;
  [[maybe_unused]] const ssize_t n = ::read(fd_, &count, sizeof count);
  raised_ = false;
}

void tWaitSet::Add(int fd) {
  if (fd >= 0 && count_ < Capacity) fds_[count_++] = fd;
}

bool tWaitSet::Wait(std::chrono::nanoseconds timeout) const {
  std::array<pollfd, Capacity> polled;
  for (size_t i = 0; i < count_; ++i) polled[i] = {fds_[i], POLLIN, 0};
  if (timeout.count() < 0) timeout = std::chrono::nanoseconds(0);
  const timespec limit{static_cast<time_t>(timeout.count() / 1'000'000'000),
                       static_cast<long>(timeout.count() % 1'000'000'000)};
  // A signal ends the wait early; the caller's pass runs and waits again.
  return ::ppoll(polled.data(), count_, &limit, nullptr) > 0;
}
