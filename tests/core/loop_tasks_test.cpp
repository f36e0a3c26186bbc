/*
 * Checks tLoopTasks, which hands work from other threads to whichever thread calls RunPending.
 * RunOnLoop refuses while closed, runs the task on the polling thread and returns true once it has
 * run. It returns false to a caller still waiting when Close comes, and turns a throwing task into
 * false and one console line.
 */
#include "core/loop_tasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/sockets.h"

TEST(LoopTasks, RunsOnTheLoopThreadAndWaits) {
  tLoopTasks tasks;
  EXPECT_FALSE(tasks.RunOnLoop([] { FAIL() << "must not run while closed"; }));
  tasks.Open();
  std::thread::id ran_on;
  std::atomic<bool> stop{false};
  std::thread loop([&] {
    while (!stop) {
      tasks.RunPending();
      std::this_thread::yield();
    }
  });
  EXPECT_TRUE(tasks.RunOnLoop([&] { ran_on = std::this_thread::get_id(); }));
  EXPECT_EQ(ran_on, loop.get_id());
  stop = true;
  loop.join();
}

TEST(LoopTasks, CloseReleasesWaitingCallers) {
  tLoopTasks tasks;
  tasks.Open();
  std::atomic<int> results{0};
  std::thread caller([&] { results += tasks.RunOnLoop([] {}) ? 10 : 1; });
  // The descriptor turning readable shows the task was queued, so Close finds a caller still
  // waiting.
  EXPECT_TRUE(WaitReadable(tasks.Descriptor(), std::chrono::seconds(5))) << "the task was never posted";
  tasks.Close();
  caller.join();
  EXPECT_EQ(results, 1);
}

TEST(LoopTasks, AThrowingTaskFailsOnlyItself) {
  tLoopTasks tasks;
  tasks.Open();
  std::atomic<int> outcome{-1};
  std::thread caller([&] { outcome = tasks.RunOnLoop([] { throw std::runtime_error("boom"); }) ? 1 : 0; });
  testing::internal::CaptureStdout();
  while (outcome == -1) tasks.RunPending();
  caller.join();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "N2K:  Command failed on the service loop: boom\n");
  EXPECT_EQ(outcome, 0);
}
