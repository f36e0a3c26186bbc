/*
 * Checks tTimer and tIntervalTracker on a manual clock, so time moves only through Advance. tTimer
 * becomes ready strictly after its delay; Ready leaves it running, and ReadyReset starts the next
 * period. tIntervalTracker keeps the last eight intervals between marks and averages them.
 */
#include "core/timer.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(Timer, ReadyOnlyStrictlyAfterDelay) {
  zel::tScopedManualClock clock;
  tTimer timer(10s);
  // Exactly the delay is not enough; one nanosecond more is.
  clock.Advance(10s);
  EXPECT_FALSE(timer.Ready());
  clock.Advance(1ns);
  EXPECT_TRUE(timer.Ready());
  EXPECT_TRUE(timer.Ready()) << "Ready must not restart";
  EXPECT_TRUE(timer.ReadyReset());
  EXPECT_FALSE(timer.ReadyReset()) << "at most once per period";
  // Set changes the delay for the following period, and 2 s is past the new 1 s delay.
  timer.Set(1s);
  clock.Advance(2s);
  EXPECT_TRUE(timer.ReadyReset());
}

TEST(Timer, ZeroDelayReadyOnceTimePassed) {
  zel::tScopedManualClock clock;
  // Even a zero delay is not ready at its own starting instant.
  tTimer timer(0ns);
  EXPECT_FALSE(timer.Ready());
  clock.Advance(1ns);
  EXPECT_TRUE(timer.Ready());
}

TEST(IntervalTracker, AverageNeedsThreeSamples) {
  zel::tScopedManualClock clock;
  tIntervalTracker tracker;
  clock.Advance(100ms);
  tracker.Mark();
  clock.Advance(200ms);
  tracker.Mark();
  // Two samples still give 0. The first sample is measured from the tracker's creation, so marks
  // at 100, 300 and 600 ms give (100 + 200 + 300) / 3 = 200.
  EXPECT_EQ(tracker.AverageInterval_ms(), 0);
  clock.Advance(300ms);
  tracker.Mark();
  EXPECT_EQ(tracker.AverageInterval_ms(), 200);
  clock.Advance(1500ms);
  EXPECT_EQ(tracker.LastSeen_ms(), 1500);
  for (int i = 0; i < 5; ++i) {
    clock.Advance(50ms);
    tracker.Mark();
  }
  // The gap before the first of these marks is 1500 + 50 = 1550 ms; the eight samples sum to 2350,
  // so integer division gives 293.
  EXPECT_EQ(tracker.AverageInterval_ms(), (100 + 200 + 300 + 1550 + 4 * 50) / 8);
  // Ring of eight: the ninth mark overwrites the first sample.
  clock.Advance(50ms);
  tracker.Mark();
  // Dropping the 100 sample and adding 50 gives 2300 / 8 = 287.
  EXPECT_EQ(tracker.AverageInterval_ms(), (200 + 300 + 1550 + 5 * 50) / 8);
  // Clear empties the ring, so the average falls back to 0.
  tracker.Clear();
  EXPECT_EQ(tracker.AverageInterval_ms(), 0);
}
