// Preferred sources: the preferred one is converted while it speaks, the
// others once it has been silent for the fail-over time.
#include "n0183/n0183_preference.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/clock.h"
#include "sentence_text.h"

using n0183_test::WithChecksum;
using namespace std::chrono_literals;

namespace {

// Parses the body with its checksum; a refusal is reported, but the message is returned all the
// same.
tZEL_N0183msg Sentence(const std::string& body) {
  tZEL_N0183msg msg;
  EXPECT_TRUE(msg.Set_Message(WithChecksum(body)));
  return msg;
}

TEST(N0183Preferences, PreferredTalkerHoldsUntilSilentThenTakesOverAgain) {
  zel::tScopedManualClock clock;
  tN0183Preferences preferences;
  ASSERT_TRUE(preferences.Add("RMC GP"));
  // Five seconds of silence from GP are needed before other talkers' RMC is converted.
  preferences.SetFailover(5);
  const tZEL_N0183msg gp = Sentence("$GPRMC,1,A");
  const tZEL_N0183msg gn = Sentence("$GNRMC,1,A");
  const tZEL_N0183msg gga = Sentence("$GNGGA,1");

  EXPECT_TRUE(preferences.Admit(gn, N0183_from_serial)) << "until the preferred talker speaks, others count";
  EXPECT_TRUE(preferences.Admit(gp, N0183_from_client));
  EXPECT_FALSE(preferences.Admit(gn, N0183_from_serial));
  EXPECT_TRUE(preferences.Admit(gga, N0183_from_serial)) << "other types have no rule";
  // 4.9 s after GP was last heard is still inside the fail-over time.
  clock.Advance(4900ms);
  EXPECT_FALSE(preferences.Admit(gn, N0183_from_serial));

  testing::internal::CaptureStdout();
  // At exactly 5 s the fail-over starts and is told once, however many sentences then pass. GP
  // speaking again ends it, and that is told once too.
  clock.Advance(100ms);
  EXPECT_TRUE(preferences.Admit(gn, N0183_from_serial));
  EXPECT_TRUE(preferences.Admit(gn, N0183_from_serial));
  EXPECT_TRUE(preferences.Admit(gp, N0183_from_client));
  EXPECT_FALSE(preferences.Admit(gn, N0183_from_serial));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "N2K:  N0183 preferred RMC from GP silent for 5 s - converting "
            "other sources\n"
            "N2K:  N0183 preferred RMC from GP is back\n");
}

TEST(N0183Preferences, SourcesByPortAndRefusedEntries) {
  zel::tScopedManualClock clock;
  tN0183Preferences preferences;
  // Surrounding blanks are trimmed, and a port name stands in place of the talker: only sentences
  // from the serial port are admitted.
  ASSERT_TRUE(preferences.Add(" GGA serial "));
  const tZEL_N0183msg gga = Sentence("$GPGGA,1");
  EXPECT_TRUE(preferences.Admit(gga, N0183_from_serial));
  EXPECT_FALSE(preferences.Admit(gga, N0183_from_client));

  testing::internal::CaptureStdout();
  // Refused: an empty entry, no talker, a two-letter type, a lower-case talker or type, a
  // three-letter talker and an unknown port. None of them is counted.
  for (const char* bad : {"", "RMC", "RM GP", "RMC gp", "RMC GPS", "RMC wire", "rmc GP"}) {
    EXPECT_FALSE(preferences.Add(bad)) << bad;
  }
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("N2K:  NMEA 0183 preferred entry \"RMC wire\" ignored: "
                     "not a sentence type and a talker, "
                     "\"serial\" or \"client\"\n"),
            std::string::npos);
  EXPECT_EQ(preferences.Count(), 1U);
}

}  // namespace
