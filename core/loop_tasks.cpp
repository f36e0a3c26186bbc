#include "core/loop_tasks.h"

#include <exception>
#include <iostream>

tLoopTasks LoopTasks;

bool tLoopTasks::RunOnLoop(std::function<void()> task) {
  auto pending = std::make_shared<tPending>();
  pending->task = std::move(task);
  std::unique_lock lock(mutex_);
  if (!open_) return false;
  queue_.push_back(pending);
  wakeup_.Notify();
  finished_.wait(lock, [&] { return pending->done; });
  return pending->ran;
}

void tLoopTasks::Open() {
  std::lock_guard lock(mutex_);
  open_ = true;
}

void tLoopTasks::RunPending() {
  // Every post raises the wake-up: without it there is nothing to run.
  if (!wakeup_.Drain()) return;
  std::deque<std::shared_ptr<tPending>> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(queue_);
  }
  if (batch.empty()) return;
  for (auto& pending : batch) {
    try {
      pending->task();
      pending->ran = true;
    } catch (const std::exception& e) {
      // A failing command must not take the loop down or leave its caller waiting.
      std::cout << "N2K:  Command failed on the service loop: " << e.what() << std::endl;
    }
  }
  std::lock_guard lock(mutex_);
  for (auto& pending : batch) pending->done = true;
  finished_.notify_all();
}

void tLoopTasks::Close() {
  std::lock_guard lock(mutex_);
  open_ = false;
  for (auto& pending : queue_) pending->done = true;
  queue_.clear();
  finished_.notify_all();
}
