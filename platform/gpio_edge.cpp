/*
 * Watches one GPIO input and calls the callback on each falling edge, on a thread of the watcher's
 * own. The constructor sets the line up, then chooses a loop. On a sysfs root, it waits for the
 * kernel's POLLPRI on the value file. On other roots, it watches the file's directory with inotify
 * and compares readings itself. Both loops also poll the stop_ wakeup, which the destructor
 * signals before joining.
 */
#include "platform/gpio_edge.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/sysfs_gpio.h"

tGpioEdgeWatcher::tGpioEdgeWatcher(int pin, std::function<void()> on_falling_edge)
    : on_edge_(std::move(on_falling_edge)) {
  // Each early return leaves thread_ unstarted, which Ok reports as false.
  if (!GpioAvailable()) return;
  tSysfsGpio line(pin, "in", false);
  if (!line.Ok()) return;
  const std::string root = GpioRoot();
  value_path_ = GpioValuePath(root, pin);
  const bool edge_set = line.SetEdge("falling");  // as on the board, though an emulator needs none
  if (GpioRootIsSysfs(root)) {
    // Without the edge setting the kernel raises no POLLPRI, so there is nothing to watch.
    if (!edge_set) return;
    fd_ = ::open(value_path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return;
    thread_ = std::thread([this] { WatchKernelEdges(); });
  } else {
    fd_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fd_ < 0) return;
    // The directory, not the file: an emulator may replace the file whole.
    const std::string dir = value_path_.substr(0, value_path_.rfind('/'));
    if (::inotify_add_watch(fd_, dir.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) return;
    thread_ = std::thread([this] { WatchEmulatedValue(); });
  }
}

tGpioEdgeWatcher::~tGpioEdgeWatcher() {
  // The thread is stopped and joined before fd_ closes, because it polls that descriptor.
  stop_.Notify();
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) ::close(fd_);
}

char tGpioEdgeWatcher::ReadValue() const {
  const int fd = ::open(value_path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char value = 0;
  // An empty file caught mid-rewrite, or any byte other than '0' or '1', reads as 0.
  if (::read(fd, &value, 1) != 1 || (value != '0' && value != '1')) value = 0;
  ::close(fd);
  return value;
}

void tGpioEdgeWatcher::WatchKernelEdges() {
  // Each read uses pread at offset 0, so the value file is reread from its start without seeking.
  char value[8];
  // The first read clears the state the line had before the watch.
  [[maybe_unused]] ssize_t n = ::pread(fd_, value, sizeof value, 0);
  for (;;) {
    std::array<pollfd, 2> polled = {{{fd_, POLLPRI | POLLERR, 0}, {stop_.Descriptor(), POLLIN, 0}}};
    if (::poll(polled.data(), polled.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // A stop request wins over an edge reported in the same poll.
    if (polled[1].revents != 0) return;
    if (polled[0].revents & POLLPRI) {
      // The edge is read before the callback runs, so poll waits for the next one.
      n = ::pread(fd_, value, sizeof value, 0);
      on_edge_();
    }
  }
}

void tGpioEdgeWatcher::WatchEmulatedValue() {
  alignas(inotify_event) char events[4096];
  // Starting from the current value keeps a line already at 0 from counting as an edge.
  char last = ReadValue();
  for (;;) {
    std::array<pollfd, 2> polled = {{{fd_, POLLIN, 0}, {stop_.Descriptor(), POLLIN, 0}}};
    if (::poll(polled.data(), polled.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (polled[1].revents != 0) return;
    bool value_written = false;
    // The inotify descriptor is non-blocking, so this loop drains every queued event and ends when
    // read fails.
    for (;;) {
      const ssize_t n = ::read(fd_, events, sizeof events);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        // Events for other files in the directory are ignored.
        if (event->len > 0 && std::string_view(event->name) == "value") value_written = true;
        // Each record is a header plus len bytes of name, so this steps to the next record.
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    if (!value_written) continue;
    const char value = ReadValue();
    if (value == 0) continue;  // caught between truncation and write: the close that follows tells
    // Only a change from 1 to 0 fires: readings 1, 0, 0 call once, and a repeated 0 does not.
    if (value == '0' && last == '1') on_edge_();
    last = value;
  }
}
