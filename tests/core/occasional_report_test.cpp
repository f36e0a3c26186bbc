#include "core/occasional_report.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

// Told at the first event and then at most once a period, with the events in
// between; every event is counted.
TEST(OccasionalReport, TellsAtMostOnceAPeriod) {
  zel::tScopedManualClock clock;
  tOccasionalReport report(60s);
  uint32_t since = 0;
  EXPECT_TRUE(report.Count(since));
  EXPECT_EQ(since, 1u);
  for (int i = 0; i < 5; ++i) {
    clock.Advance(10s);
    EXPECT_FALSE(report.Count(since));
  }
  clock.Advance(10s);
  EXPECT_TRUE(report.Count(since));
  EXPECT_EQ(since, 6u);
  EXPECT_EQ(report.Total(), 7u);
}
