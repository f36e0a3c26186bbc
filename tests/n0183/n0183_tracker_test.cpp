// What the trackers remember of each sentence type, and what they answer.
#include "n0183/n0183_tracker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/clock.h"
#include "sentence_text.h"

using namespace std::chrono_literals;
using n0183_test::WithChecksum;

namespace {

// The tracker under test runs on a manual clock, and everything Save prints is collected in
// console.
class N0183Tracker : public testing::Test {
 protected:
  // Saves a sentence body; the result, the console kept aside.
  tN0183SaveResult Save(const std::string& body) {
    tZEL_N0183msg msg;
    EXPECT_TRUE(msg.Set_Message(WithChecksum(body))) << body;
    testing::internal::CaptureStdout();
    const tN0183SaveResult result = tracker.Save(msg, true);
    console += testing::internal::GetCapturedStdout();
    return result;
  }
  // The keys come back in the list's own order, which the group test shows sorted, with ! before
  // $.
  std::vector<std::string> Keys() const {
    std::vector<std::string> keys;
    for (const auto& [key, record] : tracker.SentenceList()) keys.push_back(key);
    return keys;
  }

  zel::tScopedManualClock clock;
  tN0183_Tracker tracker;
  std::string console;
};

// The duplicate window runs from the last time a sentence was marked, and a duplicate does not
// mark. After new at 0 ms, a duplicate at 500 ms and a repeat at 1000 ms, 950 ms later is still a
// duplicate, while 951 ms is a repeat.
TEST_F(N0183Tracker, RepeatsWithinASecondAreDuplicates) {
  const struct {
    std::chrono::milliseconds after;
    const char* body;
    tN0183SaveResult expected;
  } steps[] = {
      {0ms, "$GPRMC,123519,A,4807.038,N", N0183_new},
      {500ms, "$GPRMC,123519,A,4807.038,N", N0183_duplicate},
      {500ms, "$GPRMC,123519,A,4807.038,N", N0183_repeat},  // a duplicate marks nothing: 1 s since
      {950ms, "$GPRMC,123519,A,4807.038,N", N0183_duplicate},
      {1ms, "$GPRMC,123519,A,4807.038,N", N0183_repeat},
      {10ms, "$GPRMC,123520,A,4807.038,N", N0183_changed},
      {10ms, "$GNRMC,123520,A,4807.038,N", N0183_changed},  // another talker, the same record
  };
  for (const auto& step : steps) {
    clock.Advance(step.after);
    EXPECT_EQ(Save(step.body), step.expected) << step.body;
  }
  // GP and GN share one record, because the talker is not part of the key.
  EXPECT_EQ(Keys(), std::vector<std::string>{"$RMC "});
  // Only the first save of a type prints, even when the same type is saved again as changed.
  EXPECT_EQ(console, "N2K:  Saving new N0183 message $RMC \n");
}

TEST_F(N0183Tracker, GroupsTypesAgeAndClear) {
  std::vector<std::string> logged;
  // msglog receives every new sentence as its full text, checksum included.
  tracker.msglog = [&](std::string_view text) { logged.emplace_back(text); };
  for (const char* body : {"$GPGSV,3,1,11,03", "$GPGSV,3,2,11,14", "$GPGSV,3,3,11,22", "!AIVDM,1,1,,A,13aG"}) {
    EXPECT_EQ(Save(body), N0183_new);
  }
  // Each GSV sentence number has its own key, and VDM keeps its ! start.
  EXPECT_EQ(Keys(), (std::vector<std::string>{"!VDM ", "$GSV1", "$GSV2", "$GSV3"}));
  EXPECT_EQ(logged.size(), 4u);
  EXPECT_EQ(logged[0], WithChecksum("$GPGSV,3,1,11,03"));

  clock.Advance(300s);
  Save("$GPGSV,3,1,11,04");
  // Saving GSV1 again at 300 s renews it, so at 600.001 s only the other keys are that old, and
  // CleanList removes them.
  clock.Advance(300s + 1ms);  // the others: 600.001 s
  tracker.CleanList();
  EXPECT_EQ(Keys(), std::vector<std::string>{"$GSV1"});
  tracker.ClearList();
  EXPECT_TRUE(Keys().empty());
}

}  // namespace
