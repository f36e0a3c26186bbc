#pragma once
// Hands work from other threads to the service loop, which owns the gateway's
// state: a command connection posts a task and waits; the loop runs every
// waiting task at the start of its next pass. While the loop is not taking
// tasks (before it starts, after shutdown) posting fails at once. A posted
// task wakes the loop from its wait.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/wait.h"

class tLoopTasks {
 public:
  // Runs task on the loop thread and returns once it has run (true), or false
  // when the loop is not taking tasks or stopped taking them before it ran.
  bool RunOnLoop(std::function<void()> task);

  void Open();        // the loop takes tasks from now on
  void RunPending();  // called by the loop once per pass
  void Close();       // refuses new tasks and fails the waiting ones
  // Readable while a task waits for the loop.
  int Descriptor() const { return wakeup_.Descriptor(); }

 private:
  struct tPending {
    std::function<void()> task;
    bool done = false;
    bool ran = false;
  };
  std::mutex mutex_;
  std::condition_variable finished_;
  std::deque<std::shared_ptr<tPending>> queue_;
  bool open_ = false;
  tWakeup wakeup_;
};

extern tLoopTasks LoopTasks;
