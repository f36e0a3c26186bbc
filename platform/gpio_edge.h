#pragma once
// Falling edges of one input line, delivered on a thread of the watcher's
// own. On the board the kernel reports them (edge "falling", poll for
// POLLPRI on the value file); on an emulated root the emulator rewrites the
// value file and an inotify watch notices: a value read as 0 after 1 is the
// edge.

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/wait.h"

class tGpioEdgeWatcher {
 public:
  // Sets the line up as an input with falling edges; nothing is delivered
  // when the GPIO root is missing or the line cannot be watched (Ok false).
  tGpioEdgeWatcher(int pin, std::function<void()> on_falling_edge);
  ~tGpioEdgeWatcher();
  tGpioEdgeWatcher(const tGpioEdgeWatcher&) = delete;
  tGpioEdgeWatcher& operator=(const tGpioEdgeWatcher&) = delete;

  bool Ok() const { return thread_.joinable(); }

 private:
  void WatchKernelEdges();
  void WatchEmulatedValue();
  char ReadValue() const;  // '0', '1', or 0 when unreadable

  std::function<void()> on_edge_;
  std::string value_path_;
  int fd_ = -1;  // the value file (board) or the inotify instance (emulated)
  tWakeup stop_;
  std::thread thread_;
};
