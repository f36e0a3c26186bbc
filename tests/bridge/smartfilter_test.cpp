/*
 * Checks the smart filter: turning setting text into values, choosing a setting from a rule list
 * and defaults, and loading rules from a configuration file. The fixture makes a temporary
 * directory, writes ZELConfig.xml there, loads it into the configuration store, and then calls
 * LoadFilterConfiguration with the console captured. Both the store and the filter settings are
 * reset before and after each test, so rules never carry over. Loaded tests compare the stored
 * rule list and query GetFilterSetting, which uses the loaded rules and defaults, while
 * DecideFilterSetting is tested directly on an explicit list.
 */
#include "bridge/smartfilter.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/config.h"

namespace {

namespace fs = std::filesystem;
using Rules = std::vector<tFilterEntry>;

// Takes device before pgn, but tFilterEntry holds pgn before device, so the braces swap them.
constexpr tFilterEntry Rule(tBridgeSide side, uint32_t device, uint32_t pgn, uint64_t fp, tFilterSetting setting) {
  return {side, pgn, device, fp, setting};
}

struct tCase {
  tBridgeSide side;
  uint32_t device;
  uint32_t pgn;
  uint64_t fp;
  tFilterSetting expected;
};

class SmartFilter : public testing::Test {
 protected:
  void SetUp() override {
    ResetConfigurationStore();
    ResetFilterSettings();
    // mkdtemp rewrites the XXXXXX part in place, so it needs the string's mutable buffer, and it
    // returns null on failure.
    std::string pattern = (fs::temp_directory_path() / "zel_filter_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    file_ = (dir_ / "ZELConfig.xml").string();
  }
  void TearDown() override {
    ResetConfigurationStore();
    ResetFilterSettings();
    fs::remove_all(dir_);
  }

  // Loads the filter from a file holding xml; the console output it printed.
  std::string Load(std::string_view xml, bool expect_ok = true) {
    // The temporary stream is flushed and closed at the end of this statement, before TryLoad
    // reads the file.
    std::ofstream(file_, std::ios::binary | std::ios::trunc) << xml;
    EXPECT_TRUE(configuration.TryLoad(file_.c_str()));
    // Capturing only around LoadFilterConfiguration makes the returned text that call's output
    // alone.
    testing::internal::CaptureStdout();
    EXPECT_EQ(LoadFilterConfiguration(), expect_ok);
    return testing::internal::GetCapturedStdout();
  }

  static void ExpectDecisions(const std::vector<tCase>& cases) {
    for (const tCase& c : cases) {
      EXPECT_EQ(GetFilterSetting(c.side, c.device, c.pgn, c.fp), c.expected)
          << "side " << int{c.side} << " device " << c.device << " pgn " << c.pgn << " fp " << c.fp;
    }
  }

  fs::path dir_;
  std::string file_;
};

// Only exact lower-case allow and block map to a setting. Case variants, padding, empty text and
// none all give none_filter.
TEST(SmartFilterText, OnlyExactLowerCaseWordsDecide) {
  const std::vector<std::pair<std::string_view, tFilterSetting>> cases{
      {"allow", allow_filter}, {"block", block_filter}, {"Allow", none_filter}, {"BLOCK", none_filter},
      {"", none_filter},       {" allow", none_filter}, {"allow ", none_filter}, {"none", none_filter},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(FilterSettingFromText(text), expected) << text;
}

// Device 0 gives unknown_filter before any rule is consulted. Rules for a PGN and fingerprint win
// over device-wide rules, even ones listed earlier, and within each kind the first non-none match
// decides. Without a match, the local side uses the local default, and other sides use the bridged
// default, falling back to global when that is none.
TEST(SmartFilterDecision, FirstMatchInSpecifiedOrder) {
  const Rules rules{
      Rule(local_side, 123, 0, 0, block_filter),
      Rule(local_side, 123, 127505, 1, allow_filter),
      Rule(local_side, 123, 127505, 1, block_filter),  // shadowed by the earlier exact rule
      Rule(local_side, 200, 0, 0, none_filter),        // inert: falls through to the default
      Rule(local_side, 200, 0, 0, allow_filter),
      Rule(bridge_side, 300, 130306, 0, block_filter),
  };
  // Defaults are global, local and bridged, in that order.
  const tFilterDefaults defaults{allow_filter, block_filter, none_filter};
  const std::vector<tCase> cases{
      {local_side, 0, 127505, 1, unknown_filter},  // sender not known yet
      {local_side, 123, 127505, 1, allow_filter},  // exact rule beats the device rule before it
      {local_side, 123, 127505, 2, block_filter},  // other fingerprint: device-wide
      {local_side, 123, 130306, 0, block_filter},
      {local_side, 200, 1, 0, allow_filter},      // none rule skipped, next device rule wins
      {local_side, 999, 1, 0, block_filter},      // local default
      {bridge_side, 123, 127505, 1, allow_filter},  // bridged default none: global
      {bridge_side, 300, 130306, 0, block_filter},
      {bridge_side, 300, 130310, 0, allow_filter},
      {bridge_side_tunnels, 999, 1, 0, allow_filter},  // non-local sides use the bridged default
  };
  for (const tCase& c : cases) {
    EXPECT_EQ(DecideFilterSetting(rules, defaults, c.side, c.device, c.pgn, c.fp), c.expected)
        << "side " << int{c.side} << " device " << c.device << " pgn " << c.pgn << " fp " << c.fp;
  }
  // All defaults none gives none. Otherwise the local side takes the second field and the bridge
  // side the third.
  EXPECT_EQ(DecideFilterSetting({}, {none_filter, none_filter, none_filter}, local_side, 5, 1, 0), none_filter);
  EXPECT_EQ(DecideFilterSetting({}, {none_filter, allow_filter, block_filter}, local_side, 5, 1, 0), allow_filter);
  EXPECT_EQ(DecideFilterSetting({}, {none_filter, allow_filter, block_filter}, bridge_side, 5, 1, 0), block_filter);
}

// Without a smartfilter element every default is none, so nothing is allowed on either side.
TEST_F(SmartFilter, NoKeysBridgeNothing) {
  Load("<ZEL><bus><enabled>True</enabled></bus></ZEL>");
  EXPECT_EQ(FilterDefaults().global, none_filter);
  EXPECT_EQ(FilterDefaults().local, none_filter);
  EXPECT_EQ(FilterDefaults().bridged, none_filter);
  EXPECT_TRUE(FilterSettings().empty());
  ExpectDecisions({{local_side, 5, 127250, 0, none_filter}, {bridge_side, 5, 127250, 0, none_filter}});
}

// An empty local setting leaves the local default at none, so known devices on both sides fall to
// the global allow.
TEST_F(SmartFilter, GlobalAllowHoldsBackUnknownDevices) {
  Load("<ZEL><smartfilter><global>allow</global><local><setting></setting></local></smartfilter></ZEL>");
  ExpectDecisions({
      {local_side, 0, 127250, 0, unknown_filter},
      {bridge_side, 0, 127250, 0, unknown_filter},
      {local_side, 5, 127250, 0, allow_filter},
      {bridge_side, 5, 127250, 0, allow_filter},
  });
}

// The local block default applies only to the local side; the bridge side still gets the global
// allow.
TEST_F(SmartFilter, LocalBlockDefaultOverridesGlobalAllow) {
  Load(
      "<ZEL><smartfilter><global>allow</global><local><setting>block</setting></local></smartfilter>"
      "</ZEL>");
  ExpectDecisions({{local_side, 5, 127250, 0, block_filter}, {bridge_side, 5, 127250, 0, allow_filter}});
}

TEST_F(SmartFilter, DeviceBlockWithPgnAllow) {
  Load(R"(<ZEL><smartfilter><global>allow</global><local>
  <devices>
    <id>123</id><setting>block</setting>
    <pgns><pgn>127505</pgn><setting>allow</setting><fpx>1</fpx><devid>123</devid></pgns>
  </devices>
</local></smartfilter></ZEL>)");
  // The PGN rule is stored before its device's block rule, and its device comes from devid.
  EXPECT_EQ(FilterSettings(),
            (Rules{Rule(local_side, 123, 127505, 1, allow_filter), Rule(local_side, 123, 0, 0, block_filter)}));
  ExpectDecisions({
      {local_side, 123, 127505, 1, allow_filter},
      {local_side, 123, 127505, 2, block_filter},
      {local_side, 123, 127250, 0, block_filter},
      {local_side, 124, 127505, 1, allow_filter},
      {bridge_side, 123, 127250, 0, allow_filter},
  });
}

TEST_F(SmartFilter, PgnsInheritFingerprintAndDevice) {
  // The last pgns is stored at the end of the file, with the devices id.
  Load(R"(<ZEL><smartfilter><local><devices><id>9</id>
  <pgns><pgn>127505</pgn><setting>allow</setting><fpx>1</fpx><devid>7</devid></pgns>
  <pgns><pgn>127506</pgn><setting>block</setting></pgns>
  <pgns><pgn>127507</pgn><setting>allow</setting><fpx>2</fpx></pgns>
</devices></local></smartfilter></ZEL>)");
  // 127506 has neither fpx nor devid and is stored with fp 1 and device 7 from the pgns before it.
  // With no setting under devices, no device-wide rule is stored.
  EXPECT_EQ(FilterSettings(), (Rules{
                                  Rule(local_side, 7, 127505, 1, allow_filter),
                                  Rule(local_side, 7, 127506, 1, block_filter),
                                  Rule(local_side, 9, 127507, 2, allow_filter),
                              }));
}

TEST_F(SmartFilter, MalformedEntries) {
  const std::string out = Load(R"(<ZEL><smartfilter><global>allow</global>
<local><setting>block</setting><devices><id>88</id><setting>Allow</setting></devices></local>
<bridged>
  <devices><id></id><setting>allow</setting></devices>
  <devices><id>abc</id><setting>allow</setting></devices>
  <devices><id>55</id><setting>Allow</setting>
    <pgns><pgn>xyz</pgn><setting>block</setting><fpx>1</fpx><devid>55</devid></pgns>
    <pgns><pgn>127505</pgn><setting>allow</setting><fpx>zz</fpx></pgns>
    <pgns><pgn>127506</pgn><setting></setting></pgns>
    <pgns><pgn></pgn><setting>allow</setting></pgns>
  </devices>
  <devices><id>66</id><setting>block</setting></devices>
</bridged></smartfilter></ZEL>)");
  // The list holds device 0 for the empty id and no rule for id abc. Under device 55 only the pgns
  // with text xyz and 127505 make rules, followed by 55's inert Allow as a none rule. The bad fpx
  // zz is stored as 0.
  EXPECT_EQ(FilterSettings(), (Rules{
                                  Rule(local_side, 88, 0, 0, none_filter),
                                  Rule(bridge_side, 0, 0, 0, allow_filter),
                                  Rule(bridge_side, 55, 0, 1, block_filter),  // PGN text not a number
                                  Rule(bridge_side, 55, 127505, 0, allow_filter),
                                  Rule(bridge_side, 55, 0, 0, none_filter),
                                  Rule(bridge_side, 66, 0, 0, block_filter),
                              }));
  EXPECT_NE(out.find("N2K:  Error converting longlong hex string 'zz'"), std::string::npos);
  // Device 77 has no rule and there is no bridged default, so global allow decides. A bridged rule
  // for 66 does not reach the local side, where the local block default applies.
  ExpectDecisions({
      {local_side, 88, 127250, 0, block_filter},  // "Allow" is inert
      {bridge_side, 0, 127250, 0, unknown_filter},
      {bridge_side, 55, 127505, 0, allow_filter},
      {bridge_side, 55, 130306, 0, block_filter},  // a PGN 0 rule is device-wide
      {bridge_side, 66, 127505, 0, block_filter},
      {bridge_side, 77, 127505, 0, allow_filter},
      {local_side, 66, 127505, 0, block_filter},
  });
}

// Parsing echoes each entry as it is read, with the fingerprint hex as written, and then prints
// the hex lowercase when the entry is added.
TEST_F(SmartFilter, ConsoleReport) {
  const std::string out = Load(R"(<ZEL><smartfilter><local>
  <devices><id>123</id><setting>block</setting>
    <pgns><pgn>127505</pgn><setting>allow</setting><fpx>1A</fpx><devid>123</devid></pgns>
    <pgns><pgn>127506</pgn><setting>block</setting></pgns>
  </devices>
  <devices><id>5</id><setting>allow</setting></devices>
</local><bridged><devices><id>7</id><setting>allow</setting></devices></bridged></smartfilter></ZEL>)");
  EXPECT_NE(out.find("N2K:  *PGN*123 :  : 127505 : 1A = allow\n"), std::string::npos) << out;
  EXPECT_NE(out.find("N2K:  *DEV*123 : block\n"), std::string::npos) << out;
  EXPECT_NE(out.find("N2K:  Adding filter entry for 123 - allow FP=1a\n"), std::string::npos) << out;
  // The report closes the output. The parenthesised number is the side, 0 for local and 1 for
  // bridged, and the last number is the setting, 1 for allow and 2 for block.
  const std::string report =
      "\nN2K:  ******** FILTER DATA ***********\n"
      "N2K:  PGN Filter Entry: (0)  123 : 127505 : 1a : 1\n"
      "N2K:  DEV Filter Entry: (0)  123 : 2\n"
      "N2K:  PGN Filter Entry: (0)  5 : 127506 : 1a : 2\n"
      "N2K:  DEV Filter Entry: (0)  5 : 1\n"
      "N2K:  DEV Filter Entry: (1)  7 : 1\n"
      "N2K:  ********* END OF FILTER DATA ************\n";
  // Checked first because substr with an offset past the end throws, and the subtraction would
  // wrap.
  ASSERT_GE(out.size(), report.size());
  EXPECT_EQ(out.substr(out.size() - report.size()), report);
}

TEST_F(SmartFilter, ReloadReplacesRulesAndDefaults) {
  Load("<ZEL><smartfilter><global>block</global><local><devices><id>1</id><setting>allow</setting>"
       "</devices></local></smartfilter></ZEL>");
  ASSERT_EQ(FilterSettings().size(), 1u);
  // A second load drops the earlier local rule and global block rather than merging them.
  Load("<ZEL><smartfilter><global>allow</global><bridged><devices><id>2</id><setting>block</setting>"
       "</devices></bridged></smartfilter></ZEL>");
  EXPECT_EQ(FilterSettings(), (Rules{Rule(bridge_side, 2, 0, 0, block_filter)}));
  EXPECT_EQ(FilterDefaults().global, allow_filter);
}

TEST_F(SmartFilter, UnreadableFileFailsAndKeepsEarlierRules) {
  Load("<ZEL><smartfilter><local><devices><id>1</id><setting>allow</setting></devices></local>"
       "</smartfilter></ZEL>");
  fs::remove(file_);
  // Stdout is captured only to keep the test output quiet; the error goes to stderr.
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  EXPECT_FALSE(LoadFilterConfig(bridge_side));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unable to open " + file_ + "\n");
  // A failed open leaves the rules from the earlier load in place.
  EXPECT_EQ(FilterSettings(), (Rules{Rule(local_side, 1, 0, 0, allow_filter)}));

  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  // The full reload also fails on the missing file, but it ends with no rules.
  EXPECT_FALSE(LoadFilterConfiguration());
  testing::internal::GetCapturedStdout();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Unable to open " + file_ + "\n"), std::string::npos);
  EXPECT_TRUE(FilterSettings().empty());
}

}  // namespace
