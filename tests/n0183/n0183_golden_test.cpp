// Golden files: each captured log in tests/data/nmea0183 goes through the
// inbound converter as the gateway runs it, and every message it puts out,
// decoded, must read as in <device>.chk. With ZEL_REGEN_N0183_GOLDEN=1 the
// test writes the .chk files instead (scripts/regen_n0183_golden.sh); a
// changed golden is explained in the commit that changes it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "core/clock.h"
#include "n0183/n0183_to_n2k.h"
#include "n0183/n2k_to_n0183.h"
#include "tests/n0183/converter_state.h"
#include "tests/n0183/golden_file.h"
#include "tests/support/pgn_text.h"

namespace fs = std::filesystem;

namespace {

const fs::path Golden_Dir = fs::path(ZEL_TEST_DATA_DIR) / "nmea0183";

// A pair for every sentence type of the logs that has a handler, and every
// PGN that type feeds.
const golden::tPairs Golden_Pairs = {
    {
        "RMC129025", "RMC129026", "RMC126992", "RMC127258", "GGA129029", "GLL129025", "GSA129539",
        "GSV129540", "RMB129283", "RMB129284", "VTG129026", "HDT127250", "HDM127250", "ROT127251",
        "DBT128267", "DPT128267", "MTW130310", "MTW130312", "ZDA126992", "ZDA129033",
    },
    {}};
constexpr uint8_t Golden_Source = 10;  // the secondary node's address while a log runs
constexpr auto Line_Interval = std::chrono::milliseconds(100);

std::vector<fs::path> Logs() { return golden::Files(Golden_Dir, ".log"); }

// The golden text of one log: a header with the counts, then one line per
// message, led by the number of the log line that made it.
std::string Convert(const fs::path& log) {
  const golden::tConverterState state(Golden_Pairs, Golden_Source);
  zel::tScopedManualClock clock;
  std::string messages;
  int line_number = 0, count = 0;
  N0183_Output_Tap = [&](const tN2kMsg& msg) {
    // Appended piece by piece: GCC 12 at -O3 sees an overlap in "L" + std::string (-Wrestrict).
    messages += 'L';
    messages += std::to_string(line_number);
    messages += ' ';
    messages += PgnText(msg);
    messages += '\n';
    ++count;
  };
  testing::internal::CaptureStdout();  // a line for each new sentence type
  const golden::tLogCounts counts = golden::FeedLog(log, clock, Line_Interval, [&](int line, tZEL_N0183msg& msg) {
    line_number = line;
    Handle_NMEA0183Msg(msg, N0183_from_serial);
  });
  testing::internal::GetCapturedStdout();
  N0183_Output_Tap = nullptr;
  return "# " + log.filename().string() + " through the inbound converter (scripts/regen_n0183_golden.sh)\n" +
         "# lines " + std::to_string(counts.sentences) + ", not accepted " + std::to_string(counts.refused) +
         ", messages " + std::to_string(count) + "\n" + messages;
}

class N0183Golden : public testing::TestWithParam<fs::path> {};

}  // namespace

TEST_P(N0183Golden, ConvertsAsRecorded) {
  const fs::path log = GetParam();
  fs::path expected = log;
  expected.replace_extension(".chk");
  golden::Check(expected, Convert(log), "ZEL_REGEN_N0183_GOLDEN", "scripts/regen_n0183_golden.sh");
}

INSTANTIATE_TEST_SUITE_P(Logs, N0183Golden, testing::ValuesIn(Logs()), golden::CaseName);

// A log without its golden, or a golden whose log is gone, would pass unseen.
TEST(N0183GoldenFiles, EveryLogHasItsGoldenAndNoGoldenIsLeftOver) {
  ASSERT_GE(Logs().size(), 6u) << Golden_Dir;
  for (const fs::directory_entry& entry : fs::directory_iterator(Golden_Dir)) {
    fs::path other = entry.path();
    if (other.extension() == ".log") {
      EXPECT_TRUE(fs::exists(other.replace_extension(".chk"))) << entry.path();
    } else if (other.extension() == ".chk") {
      EXPECT_TRUE(fs::exists(other.replace_extension(".log"))) << entry.path();
    }
  }
}
