/*
 * Tests tWakeup, a descriptor that a tWaitSet can wait on and that another thread can raise, and
 * the set's ready mark, which makes Wait return at once. Descriptors below zero are not added.
 * Raising is level-like: repeated notices collapse into one, and Drain reports and clears it.
 */
#include "platform/wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace std::chrono_literals;

TEST(Wakeup, NotifyEndsTheWaitOnceAndDrainLowersIt) {
  tWakeup wakeup;
  tWaitSet set;
  set.Add(wakeup.Descriptor());
  set.Add(-1);  // a port not open: ignored
  EXPECT_EQ(set.Size(), 1U);
  EXPECT_FALSE(set.Wait(0ms)) << "nothing raised";
  EXPECT_FALSE(wakeup.Drain());

  wakeup.Notify();
  wakeup.Notify();  // one raise however many notices
  EXPECT_TRUE(set.Wait(0ms));
  EXPECT_TRUE(wakeup.Drain());
  EXPECT_FALSE(set.Wait(0ms)) << "drained: the descriptor is quiet again";
  EXPECT_FALSE(wakeup.Drain());

  // From another thread, while the wait sleeps.
  std::thread notifier([&] {
    std::this_thread::sleep_for(20ms);
    wakeup.Notify();
  });
  // The 10 s limit only bounds a failure. Wait should return about 20 ms in, when the other thread
  // notifies.
  EXPECT_TRUE(set.Wait(10s));
  notifier.join();
  EXPECT_TRUE(wakeup.Drain());
}

TEST(WaitSet, ReadyInputSkipsTheWait) {
  tWaitSet set;
  EXPECT_FALSE(set.Wait(0ms));
  // MarkReady makes even a 10 s Wait return true without sleeping. Clear removes the mark again.
  set.MarkReady();
  EXPECT_TRUE(set.Wait(10s));
  set.Clear();
  EXPECT_FALSE(set.Wait(0ms));
}
