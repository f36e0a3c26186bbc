#pragma once
// Both converters with the pairs of a golden run, and everything they read or
// write put back afterwards: the test binary runs many other tests in this
// process.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <regex>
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
#include "tests/n0183/golden_file.h"

namespace golden {

// The pairs of a configuration as its texts ("RMC129025", "129025RMC").
struct tPairs {
  std::vector<std::string> in, out;
};

// Every pair the sample configuration lists, the ones it switches on and
// those left in comments alike, in file order.
inline tPairs SamplePairs() {
  const std::string text = Slurp(std::filesystem::path(ZEL_EXAMPLES_DIR) / "ZELConfig.xml");
  const std::regex pair("<(in|out)>([^<]*)</(in|out)>");
  tPairs pairs;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pair); it != std::sregex_iterator(); ++it) {
    ((*it)[1] == "in" ? pairs.in : pairs.out).push_back((*it)[2]);
  }
  return pairs;
}

class tConverterState {
 public:
  // `source`: the secondary node's address while the run lasts.
  tConverterState(const tPairs& pairs, uint8_t source)
      : in_boat_(BDi),
        out_boat_(BDo),
        sid_(SID),
        in_tracker_(N0183in_Tracker),
        out_tracker_(N0183out_Tracker),
        in_pairs_(configuration.N0183_in),
        out_pairs_(configuration.N0183_out),
        announce_(configuration.AnnounceN0183PGN),
        preferences_(N0183_Preferences),
        active_(N0183_gateway_is_active),
        source_(NMEA2000_BR->GetN2kSource()) {
    BDi = tN0183BoatData{};
    BDo = tN0183BoatData{};
    N0183_Preferences.Clear();
    SID = 0;
    N0183in_Tracker.ClearList();
    N0183out_Tracker.ClearList();
    configuration.AnnounceN0183PGN = nullptr;
    configuration.N0183_in.clear();
    configuration.N0183_out.clear();
    for (const std::string& pair : pairs.in) EXPECT_TRUE(configuration.Add_N0183_in(pair)) << pair;
    for (const std::string& pair : pairs.out) EXPECT_TRUE(configuration.Add_N0183_out(pair)) << pair;
    Initialize_N0183_In_Handlers();
    Initialize_N0183_Out_Handlers();
    N0183_gateway_is_active = true;
    NMEA2000_BR->SetN2kSource(source);
  }
  ~tConverterState() {
    N0183_Output_Tap = nullptr;
    NMEA2000_BR->SetN2kSource(source_);
    N0183_gateway_is_active = active_;
    configuration.N0183_in = in_pairs_;
    configuration.N0183_out = out_pairs_;
    configuration.AnnounceN0183PGN = announce_;
    N0183_Preferences = preferences_;
    Initialize_N0183_In_Handlers();
    Initialize_N0183_Out_Handlers();
    N0183in_Tracker = in_tracker_;
    N0183out_Tracker = out_tracker_;
    SID = sid_;
    BDi = in_boat_;
    BDo = out_boat_;
  }
  tConverterState(const tConverterState&) = delete;
  tConverterState& operator=(const tConverterState&) = delete;

 private:
  const tN0183BoatData in_boat_, out_boat_;
  const uint8_t sid_;
  const tN0183_Tracker in_tracker_, out_tracker_;
  const std::vector<tZEL_config::tN0183Entry> in_pairs_, out_pairs_;
  const std::function<void(long, bool)> announce_;
  const tN0183Preferences preferences_;
  const bool active_;
  const uint8_t source_;
};

struct tLogCounts {
  int sentences = 0;
  int refused = 0;  // no sentence: not parsed
};

// Each sentence line of a captured NMEA 0183 log, `interval` after the last,
// parsed and handed to `handle` with its line number.
inline tLogCounts FeedLog(const std::filesystem::path& log, zel::tManualClock& clock,
                          std::chrono::milliseconds interval,
                          const std::function<void(int line, tZEL_N0183msg& msg)>& handle) {
  tLogCounts counts;
  std::istringstream lines(Slurp(log));
  tZEL_N0183msg msg;
  int line_number = 0;
  for (std::string line; std::getline(lines, line);) {
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.front() == '#') continue;
    ++counts.sentences;
    clock.Advance(interval);
    if (!msg.Set_Message(line + "\r\n")) {
      ++counts.refused;
      continue;
    }
    handle(line_number, msg);
  }
  return counts;
}

}  // namespace golden
