// Golden files: each captured log in tests/data/nmea0183 goes through the
// inbound converter as the gateway runs it, and every message it puts out,
// decoded, must read as in <device>.chk. With ZEL_REGEN_N0183_GOLDEN=1 the
// test writes the .chk files instead (scripts/regen_n0183_golden.sh); a
// changed golden is explained in the commit that changes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bridge/side/nodes.h"
#include "core/clock.h"
#include "core/config.h"
#include "n0183/n0183_module.h"
#include "n0183/n0183_preference.h"
#include "n0183/n0183_to_n2k.h"
#include "n0183/n0183_tracker.h"
#include "n0183/n2k_to_n0183.h"
#include "tests/support/pgn_text.h"

namespace fs = std::filesystem;

namespace {

const fs::path Golden_Dir = fs::path(ZEL_TEST_DATA_DIR) / "nmea0183";

// A pair for every sentence type of the logs that has a handler, and every
// PGN that type feeds.
constexpr const char* Golden_Pairs[] = {
    "RMC129025", "RMC129026", "RMC126992", "RMC127258", "GGA129029", "GLL129025", "GSA129539",
    "GSV129540", "RMB129283", "RMB129284", "VTG129026", "HDT127250", "HDM127250", "ROT127251",
    "DBT128267", "DPT128267", "MTW130310", "MTW130312", "ZDA126992", "ZDA129033",
};
constexpr uint8_t Golden_Source = 10;  // the secondary node's address while a log runs
constexpr auto Line_Interval = std::chrono::milliseconds(100);

std::vector<fs::path> Logs() {
  std::vector<fs::path> logs;
  if (!fs::is_directory(Golden_Dir)) return logs;
  for (const fs::directory_entry& entry : fs::directory_iterator(Golden_Dir)) {
    if (entry.path().extension() == ".log") logs.push_back(entry.path());
  }
  std::sort(logs.begin(), logs.end());
  return logs;
}

std::string Slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Everything the converter reads or writes, as it was before a log, and put
// back after it: the test binary runs many other tests in this process.
class tConverterState {
 public:
  tConverterState()
      : boat_(BDi),
        sid_(SID),
        tracker_(N0183in_Tracker),
        pairs_(configuration.N0183_in),
        announce_(configuration.AnnounceN0183PGN),
        preferences_(N0183_Preferences),
        active_(N0183_gateway_is_active),
        source_(NMEA2000_BR->GetN2kSource()) {
    BDi = tN0183BoatData{};
    N0183_Preferences.Clear();
    SID = 0;
    N0183in_Tracker.ClearList();
    configuration.AnnounceN0183PGN = nullptr;
    configuration.N0183_in.clear();
    for (const char* pair : Golden_Pairs) EXPECT_TRUE(configuration.Add_N0183_in(pair)) << pair;
    Initialize_N0183_In_Handlers();
    N0183_gateway_is_active = true;
    NMEA2000_BR->SetN2kSource(Golden_Source);
  }
  ~tConverterState() {
    N0183_Output_Tap = nullptr;
    NMEA2000_BR->SetN2kSource(source_);
    N0183_gateway_is_active = active_;
    configuration.N0183_in = pairs_;
    configuration.AnnounceN0183PGN = announce_;
    N0183_Preferences = preferences_;
    Initialize_N0183_In_Handlers();
    N0183in_Tracker = tracker_;
    SID = sid_;
    BDi = boat_;
  }
  tConverterState(const tConverterState&) = delete;
  tConverterState& operator=(const tConverterState&) = delete;

 private:
  const tN0183BoatData boat_;
  const uint8_t sid_;
  const tN0183_Tracker tracker_;
  const std::vector<tZEL_config::tN0183Entry> pairs_;
  const std::function<void(long, bool)> announce_;
  const tN0183Preferences preferences_;
  const bool active_;
  const uint8_t source_;
};

// The golden text of one log: a header with the counts, then one line per
// message, led by the number of the log line that made it.
std::string Convert(const fs::path& log) {
  const tConverterState state;
  zel::tScopedManualClock clock;
  std::string messages;
  int line_number = 0, sentences = 0, refused = 0, count = 0;
  N0183_Output_Tap = [&](const tN2kMsg& msg) {
    // Appended piece by piece: GCC 12 at -O3 sees an overlap in "L" + std::string (-Wrestrict).
    messages += 'L';
    messages += std::to_string(line_number);
    messages += ' ';
    messages += PgnText(msg);
    messages += '\n';
    ++count;
  };
  std::istringstream lines(Slurp(log));
  tZEL_N0183msg msg;
  testing::internal::CaptureStdout();  // a line for each new sentence type
  for (std::string line; std::getline(lines, line);) {
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.front() == '#') continue;
    ++sentences;
    clock.Advance(Line_Interval);
    if (!msg.Set_Message(line + "\r\n")) {
      ++refused;
      continue;
    }
    Handle_NMEA0183Msg(msg, N0183_from_serial);
  }
  testing::internal::GetCapturedStdout();
  N0183_Output_Tap = nullptr;
  return "# " + log.filename().string() + " through the inbound converter (scripts/regen_n0183_golden.sh)\n" +
         "# lines " + std::to_string(sentences) + ", not accepted " + std::to_string(refused) + ", messages " +
         std::to_string(count) + "\n" + messages;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class N0183Golden : public testing::TestWithParam<fs::path> {};

std::string CaseName(const testing::TestParamInfo<fs::path>& info) {
  std::string name = info.param.stem().string();
  std::replace_if(
      name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
  return name;
}

}  // namespace

TEST_P(N0183Golden, ConvertsAsRecorded) {
  const fs::path log = GetParam();
  fs::path golden = log;
  golden.replace_extension(".chk");
  const std::string got = Convert(log);
  if (const char* regen = std::getenv("ZEL_REGEN_N0183_GOLDEN"); regen && std::string(regen) == "1") {
    std::ofstream(golden, std::ios::binary) << got;
    std::cout << "wrote " << golden.string() << "\n";
    return;
  }
  ASSERT_TRUE(fs::exists(golden)) << golden << " is missing: scripts/regen_n0183_golden.sh writes it";
  const std::vector<std::string> want = Lines(Slurp(golden)), have = Lines(got);
  // The first line that differs says more than two long texts.
  const size_t common = std::min(want.size(), have.size());
  for (size_t i = 0; i < common; ++i) {
    ASSERT_EQ(have[i], want[i]) << golden.filename().string() << " line " << i + 1;
  }
  EXPECT_EQ(have.size(), want.size()) << golden.filename().string();
}

INSTANTIATE_TEST_SUITE_P(Logs, N0183Golden, testing::ValuesIn(Logs()), CaseName);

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
