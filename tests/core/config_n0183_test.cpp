// The NMEA 0183 conversion pairs read from the configuration file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "core/config.h"
#include "tests/support/temp_dir.h"

namespace {

using tEntry = tZEL_config::tN0183Entry;

// Each test starts from an empty configuration store; TearDown also clears the announce callback,
// whose lambda may capture a test's locals by reference.
class N0183Configuration : public testing::Test {
 protected:
  void SetUp() override { ResetConfigurationStore(); }
  void TearDown() override {
    ResetConfigurationStore();
    config.AnnounceN0183PGN = nullptr;
  }
  // Loads the file; what the console said.
  std::string Load(const std::string& xml, bool expect_ok = true) {
    // The file is written and loaded first, and only the N0183 pass runs with stdout captured, so
    // its output alone is returned.
    dir.Write("ZELConfig.xml", xml);
    EXPECT_TRUE(configuration.TryLoad(dir.File("ZELConfig.xml").c_str()));
    testing::internal::CaptureStdout();
    EXPECT_EQ(config.Load0183Configuration(), expect_ok);
    return testing::internal::GetCapturedStdout();
  }

  tTempDir dir;
  tZEL_config& config = configuration;
};

// In entries give the sentence type then the PGN, and out entries the PGN then the type. Both
// lists keep file order, and each pair is announced as it is met, true for in and false for out.
// Pairs outside n0183 itself, like the one under other, are not read, and a preferred line is kept
// whole.
TEST_F(N0183Configuration, EntriesInFileOrderAndTheirPGNsAnnounced) {
  std::vector<std::pair<long, bool>> announced;
  config.AnnounceN0183PGN = [&](long pgn, bool transmit) { announced.emplace_back(pgn, transmit); };
  const std::string console = Load(
      "<ZEL><n0183><in>RMC129025</in><out>130306MWV</out><in>RMC129026</in><in>GGA129029</in>"
      "<other><in>HDT127250</in></other><preferred>RMC GP</preferred></n0183></ZEL>");
  EXPECT_EQ(console, "");
  EXPECT_EQ(config.N0183_preferred, std::vector<std::string>{"RMC GP"});
  EXPECT_EQ(config.N0183_in, (std::vector<tEntry>{{129025, "RMC"}, {129026, "RMC"}, {129029, "GGA"}}));
  EXPECT_EQ(config.N0183_out, (std::vector<tEntry>{{130306, "MWV"}}));
  EXPECT_EQ(announced, (std::vector<std::pair<long, bool>>{
                           {129025, true}, {130306, false}, {129026, true}, {129029, true}}));

  // Loading again starts afresh; a file without pairs leaves both lists empty.
  EXPECT_EQ(Load("<ZEL><n0183><is_active>True</is_active></n0183></ZEL>"), "");
  EXPECT_TRUE(config.N0183_in.empty());
  EXPECT_TRUE(config.N0183_out.empty());
  EXPECT_TRUE(config.N0183_preferred.empty());
}

TEST_F(N0183Configuration, MalformedEntriesAreRefusedWithALine) {
  // Both sides are tried with good and bad text; a refused entry must leave its list empty and
  // print one line quoting the raw text.
  const struct {
    const char* text;
    bool in;
    bool accepted;
    tEntry entry;
  } cases[] = {
      {"VTG129026", true, true, {129026, "VTG"}},
      {" DPT128267\n", true, true, {128267, "DPT"}},  // as an indented file has it
      {"127250HDG", false, true, {127250, "HDG"}},
      {"RMC", true, false, {}},
      {"", true, false, {}},
      {"RM", false, false, {}},
      {"RMCabc", true, false, {}},
      {"RMC12x025", true, false, {}},
      {"RMC-1", true, false, {}},
      {"RMC0", true, false, {}},
      {"RMC131072", true, false, {}},
      {"RMC9999999999999999999", true, false, {}},
      {"GLL", false, false, {}},
      {"12a025GLL", false, false, {}},
      {"R C129025", true, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The lists are cleared for each case, so an accepted entry must be the only one in its list.
    config.N0183_in.clear();
    config.N0183_out.clear();
    testing::internal::CaptureStdout();
    // The in flag picks both the adder called here and the list checked below.
    EXPECT_EQ(c.in ? config.Add_N0183_in(c.text) : config.Add_N0183_out(c.text), c.accepted);
    const std::string console = testing::internal::GetCapturedStdout();
    const auto& list = c.in ? config.N0183_in : config.N0183_out;
    if (c.accepted) {
      EXPECT_EQ(list, std::vector<tEntry>{c.entry});
      EXPECT_EQ(console, "");
    } else {
      EXPECT_TRUE(list.empty());
      EXPECT_EQ(console, std::string("N2K:  NMEA 0183 ") + (c.in ? "in" : "out") + " entry \"" + c.text +
                             "\" ignored: not a 3-character sentence type and a PGN number\n");
    }
  }
}

// Loading first records the file name. Once the file is removed and the cache dropped, the N0183
// pass must go back to disk and fail with an open error.
TEST_F(N0183Configuration, UnreadableFileFails) {
  Load("<ZEL/>");
  std::remove(dir.File("ZELConfig.xml").c_str());
  DropConfigurationCache();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(config.Load0183Configuration());
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Unable to open"), std::string::npos);
}

}  // namespace
