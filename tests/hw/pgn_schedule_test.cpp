// When a function's PGN is due: settings, defaults, the steady clock, SIDs.
#include <gtest/gtest.h>

#include <limits>

#include "hw/function.h"
#include "tests/hw/function_fixture.h"

namespace {

using namespace function_test;
using namespace std::chrono_literals;

class PgnSchedule : public tFunctionTest {};

TEST_F(PgnSchedule, IntervalFromSettingsOrDefaults) {
  struct tCase {
    const char* label;
    long pgn;
    tSettings settings;
    bool active;
    bool on_demand;
    uint32_t interval_ms;
    const char* line;
  };
  // The interval is the setting in ms minus 6. For example, "2.5" gives 2494, "3" gives 2994 and
  // "1" gives 994. A too-short or malformed setting falls back to the PGN's default. Lowercase
  // "enable" or is_active False leaves the PGN inactive, and an empty expected line means nothing
  // is printed.
  const tCase cases[] = {
      {"own interval, 6 ms early",
       130312,
       {{"PGN130312", "Enable"}, {"PGN130312_interval", "2.5"}},
       true,
       false,
       2494,
       "N2K:  New PGN = 130312  Interval = 2494\n"},
      {"respond",
       130312,
       {{"PGN130312", "Enable"}, {"PGN130312_interval", "respond"}},
       true,
       true,
       0,
       "N2K:  New PGN = 130312  Interval = on demand\n"},
      {"slot interval too short: default",
       130312,
       {{"PGN130312", "Enable"}, {"sendinterval", "0.05"}},
       true,
       false,
       1994,
       "N2K:  New PGN = 130312  Interval = 1994\n"},
      {"slot interval", 130312, {{"PGN130312", "Enable"}, {"sendinterval", "3"}}, true, false, 2994, nullptr},
      {"malformed: default",
       127505,
       {{"PGN127505", "Enable"}, {"PGN127505_interval", "-4x"}},
       true,
       false,
       2494,
       nullptr},
      {"no default",
       127502,
       {{"PGN127502", "Enable"}},
       true,
       false,
       994,
       "N2K:  No default interval found for PGN 127502\nN2K:  New PGN = 127502  Interval = 994\n"},
      {"on demand by default", 127501, {{"PGN127501", "Enable"}}, true, true, 0, nullptr},
      {"name below 100000", 65286, {{"PGN065286", "Enable"}}, true, false, 494, nullptr},
      {"not enabled", 130312, {{"PGN130312", "enable"}}, false, false, 0, ""},
      {"slot inactive", 130312, {{"PGN130312", "Enable"}, {"is_active", "False"}}, false, false, 0, ""},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.label);
    // The device manager is cleared, so Listed sees only the PGN built in this case.
    DeviceManager.Clear();
    Settings(c.settings);
    std::unique_ptr<tPGN> pgn;
    // The PGN is built inside Console, so its start-up lines are captured.
    const std::string console = Console([&] { pgn = std::make_unique<tPGN>(c.pgn); });
    EXPECT_EQ(pgn->active, c.active);
    EXPECT_EQ(pgn->send_on_state_change, c.on_demand);
    EXPECT_EQ(pgn->interval_ms, c.interval_ms);
    if (c.line != nullptr) {
      EXPECT_EQ(console, c.line);
    }
    EXPECT_EQ(Listed(c.pgn), c.active) << "only an active PGN is announced";
  }
}

TEST_F(PgnSchedule, UnwantedPgnIsNeitherLoggedNorListed) {
  Settings({{"PGN130310", "Enable"}});
  std::unique_ptr<tPGN> pgn;
  // A second argument of false means no log line, no listing and no Check ever being due.
  EXPECT_EQ(Console([&] { pgn = std::make_unique<tPGN>(130310, false); }), "");
  EXPECT_FALSE(pgn->active);
  EXPECT_FALSE(pgn->Check());
  EXPECT_FALSE(Listed(130310));
}

TEST_F(PgnSchedule, DueFirstAtOnceThenAfterTheInterval) {
  Settings({{"PGN130312", "Enable"}, {"PGN130312_interval", "1"}});  // 994 ms
  tPGN pgn(130312);
  EXPECT_TRUE(pgn.Check()) << "never sent";
  EXPECT_FALSE(pgn.Check());
  // With a 994 ms interval, 994 ms is not yet due and 995 ms is, so the elapsed time must exceed
  // interval_ms.
  Advance(994ms);
  EXPECT_FALSE(pgn.Check());
  Advance(1ms);
  EXPECT_TRUE(pgn.Check());
  EXPECT_FALSE(pgn.Check());
}

// "respond" on a measured value: not every 10 ms pass, but when it changes.
TEST_F(PgnSchedule, OnDemandValueGoesOutWhenItChanges) {
  Settings({{"PGN130312", "Enable"}, {"PGN130312_interval", "respond"}});
  tPGN pgn(130312);
  const double na = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(pgn.CheckChange(290.0)) << "first";
  Advance(10ms);
  EXPECT_FALSE(pgn.CheckChange(290.0)) << "unchanged";
  // 10 ms after a send is too soon even for a changed value, while 100 ms after it is enough.
  EXPECT_FALSE(pgn.CheckChange(291.0)) << "changed, but within the minimum interval";
  Advance(90ms);
  EXPECT_TRUE(pgn.CheckChange(291.0));
  Advance(500ms);
  EXPECT_TRUE(pgn.CheckChange(na)) << "the reading became not available";
  Advance(500ms);
  // Not available twice in a row counts as unchanged, so no second send happens.
  EXPECT_FALSE(pgn.CheckChange(na));

  Settings({{"PGN130312", "Enable"}, {"PGN130312_interval", "1"}});
  tPGN periodic(130312);
  EXPECT_TRUE(periodic.CheckChange(290.0));
  Advance(995ms);
  EXPECT_TRUE(periodic.CheckChange(290.0)) << "periodic PGNs keep their interval";
}

TEST_F(PgnSchedule, SidCountsFromZeroAndWrapsAfter251) {
  Settings({});
  tPGN pgn(130306);
  EXPECT_EQ(pgn.Next_SID(), 0);
  EXPECT_EQ(pgn.Next_SID(), 1);
  for (int i = 2; i < 251; ++i) pgn.Next_SID();
  // SIDs run from 0 to 251, that is 252 values, before wrapping to 0.
  EXPECT_EQ(pgn.Next_SID(), 251);
  EXPECT_EQ(pgn.Next_SID(), 0);
}

TEST(PgnName, SixDigitsWithLeadingZero) {
  EXPECT_EQ(PGN_number_to_name(65286), "PGN065286");
  EXPECT_EQ(PGN_number_to_name(127501), "PGN127501");
}

}  // namespace
