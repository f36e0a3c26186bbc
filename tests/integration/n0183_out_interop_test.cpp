// Interoperability of the NMEA 0183 output: the sentences the gateway builds
// are decoded by NMEA 0183 parsers written by others (tests/interop/
// check_n0183.js: nmea-simple, and @signalk/nmea0183-signalk for the
// sentences nmea-simple does not know), and every value they read must be
// what the NMEA 2000 messages said, within one step of the field and the
// sentence's printed digits.
//
// Skipped (with the reason) when Node.js or the parsers are not installed;
// scripts/setup.sh installs both.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "command/interprocess_client.h"
#include "n2k/pgn_environment.h"
#include "n2k/pgn_gnss.h"
#include "n2k/pgn_navigation.h"
#include "n2k/pgn_steering.h"
#include "n2k/pgn_system.h"
#include "tests/support/gateway_process.h"
#include "tests/support/node_script.h"
#include "tests/support/stream_client.h"

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

constexpr double TwoPi = 2 * M_PI;

// The parsers' judgement of a file of {"sentence", "expect"} lines: no
// problem, and the sentence types that were checked.
std::set<std::string> Check(const tNodeScript& checker, const std::string& file) {
  tChildProcess check;
  check.Start(checker.node, {checker.script, file}, {});
  EXPECT_EQ(check.WaitForExit(120s), 0) << check.Stderr();
  std::set<std::string> types;
  std::istringstream lines(check.Stdout());
  size_t problems = 0;
  for (std::string line; std::getline(lines, line);) {
    const json result = json::parse(line, nullptr, false);
    if (result.contains("problem")) {
      if (++problems <= 40) ADD_FAILURE() << line;
      continue;
    }
    if (!result.contains("checked")) continue;
    for (const auto& [type, count] : result["checked"].items()) types.insert(type);
    std::cout << "checked: " << result.dump() << "\n";
  }
  EXPECT_EQ(problems, 0u) << "problems in all";
  return types;
}

// ---- every handler, every builder, known values

TEST(Interop, NmeaParsersReadEverySentenceTheTableBuilds) {
  const tNodeScript checker = FindNodeScript(ZEL_INTEROP_DIR "/check_n0183.js");
  if (!checker.skip_reason.empty()) GTEST_SKIP() << checker.skip_reason;
  std::cout << "parsers: " << checker.versions;

  tTempDir dir;
  tChildProcess table;
  table.Start(ZEL_N0183_OUT_TABLE_BIN, {dir.File("sentences.json")}, {});
  ASSERT_EQ(table.WaitForExit(60s), 0) << table.Stdout() << table.Stderr();

  const std::set<std::string> checked = Check(checker, dir.File("sentences.json"));
  const std::set<std::string> built = {"APB", "DBT", "DPT", "DTM", "GGA", "GLL", "GSA", "GSV",
                                       "HDG", "MDA", "MTW", "MWD", "MWV", "RMB", "RMC", "ROT",
                                       "RSA", "VDR", "VHW", "VLW", "VTG", "XTE", "ZDA"};
  EXPECT_EQ(checked, built);
}

// ---- simulated devices through the real gateway

// One line of the message-log stream: "<ns> PGN prio src dst [len] XX ...".
std::optional<tN2kMsg> LoggedMessage(const std::string& line) {
  std::istringstream fields(line);
  uint64_t ns;
  unsigned pgn, priority, source, destination, length, byte;
  char open, close;
  if (!(fields >> ns >> pgn >> priority >> source >> destination >> open >> length >> close) ||
      length > tN2kMsg::MaxDataLen) {
    return std::nullopt;
  }
  tN2kMsg msg;
  msg.Init(static_cast<uint8_t>(priority), pgn, static_cast<uint8_t>(source), static_cast<uint8_t>(destination));
  for (unsigned i = 0; i < length; ++i) {
    if (!(fields >> std::hex >> byte)) return std::nullopt;
    msg.AddByte(static_cast<uint8_t>(byte));
  }
  return msg;
}

bool Available(double v) { return v != N2kDoubleNA; }
double Circle(double rad) { return rad - TwoPi * std::floor(rad / TwoPi); }

// What a message from the simulated devices says, in the quantities of
// check_n0183.js, decoded with the project's own PGN parsers. `variation` is
// the last one a compass gave (course over ground has its magnetic side from it).
json Quantities(const tN2kMsg& msg, double& variation) {
  json q = json::object();
  const auto set = [&](const char* name, double v) {
    if (Available(v)) q[name] = v;
  };
  uint8_t sid;
  uint16_t date;
  double time;
  switch (msg.PGN) {
    case 126992: {
      tN2kTimeSource source;
      if (ParseN2kPGN126992(msg, sid, date, time, source)) q = {{"date", date}, {"time", time}};
      break;
    }
    case 129025: {
      double latitude, longitude;
      if (ZEL_ParseN2kPGN129025(msg, latitude, longitude)) q = {{"latitude", latitude}, {"longitude", longitude}};
      break;
    }
    case 129026: {
      tN2kHeadingReference reference;
      double cog, sog;
      if (!ZEL_ParseN2kPGN129026(msg, sid, reference, cog, sog) || reference != N2khr_true) break;
      set("cogTrue", cog);
      if (Available(variation)) set("cogMagnetic", Circle(cog - variation));
      set("sog", sog);
      break;
    }
    case 129029: {
      double latitude, longitude, altitude, hdop, pdop, separation;
      tN2kGNSStype type;
      tN2kGNSSmethod method;
      uint8_t satellites, references;
      if (!ZEL_ParseN2kPGN129029(msg, sid, date, time, latitude, longitude, altitude, type, method, satellites, hdop,
                                 pdop, separation, references, nullptr, 0)) {
        break;
      }
      q = {{"date", date},
           {"time", time},
           {"latitude", latitude},
           {"longitude", longitude},
           {"altitude", altitude},
           {"gnssMethod", method},
           {"satellites", satellites},
           {"hdop", hdop},
           {"pdop", pdop},
           {"geoidalSeparation", separation}};
      // No 129539 on this bus: the vertical DOP is what the other two leave.
      q["vdop"] = std::sqrt(pdop * pdop - hdop * hdop);
      break;
    }
    case 127250: {
      double heading, deviation, magnetic_variation;
      tN2kHeadingReference reference;
      if (!ParseN2kPGN127250(msg, sid, heading, deviation, magnetic_variation, reference) ||
          reference != N2khr_magnetic || Available(deviation)) {
        break;
      }
      variation = magnetic_variation;
      set("headingSensor", heading);
      set("headingMagnetic", heading);
      set("variation", magnetic_variation);
      set("headingTrue", Circle(heading + magnetic_variation));
      break;
    }
    case 130306: {
      double speed, angle;
      tN2kWindReference reference;
      if (!ZEL_ParseN2kPGN130306(msg, sid, speed, angle, reference) || reference != N2kWind_Apparent) break;
      q = {{"windSpeed", speed}, {"mwvAngle", angle}, {"mwvReference", "R"}};
      break;
    }
    case 128267: {
      double depth, offset, range;
      if (ParseN2kPGN128267(msg, sid, depth, offset, range)) q = {{"depth", depth}, {"depthOffset", offset}};
      break;
    }
    case 130312: {
      uint8_t instance;
      tN2kTempSource source;
      double actual, set_temperature;
      if (!ParseN2kPGN130312(msg, sid, instance, source, actual, set_temperature)) break;
      if (source == N2kts_SeaTemperature) set("waterTemperature", actual);
      if (source == N2kts_OutsideTemperature) set("airTemperature", actual);
      break;
    }
    case 129283: {
      tN2kXTEMode mode;
      bool terminated;
      double xte;
      if (!ZEL_ParseN2kPGN129283(msg, sid, mode, terminated, xte)) break;
      set("xte", std::fabs(xte));
      q["xteValid"] = Available(xte) && !terminated ? "A" : "V";
      break;
    }
    case 129284: {
      double distance, eta_time, origin_to_destination, to_destination, origin, destination, latitude, longitude,
          closing;
      tN2kHeadingReference reference;
      bool perpendicular, arrived;
      tN2kDistanceCalculationType calculation;
      int16_t eta_date;
      if (!ZEL_ParseN2kPGN129284(msg, sid, distance, reference, perpendicular, arrived, calculation, eta_time, eta_date,
                                 origin_to_destination, to_destination, origin, destination, latitude, longitude,
                                 closing) ||
          reference != N2khr_true) {
        break;
      }
      q = {{"distanceToDestination", distance},
           {"perpendicular", perpendicular},
           {"arrived", arrived},
           {"originToDestinationTrue", origin_to_destination},
           {"bearingToDestinationTrue", to_destination},
           {"originId", origin},
           {"destinationId", destination},
           {"destinationLatitude", latitude},
           {"destinationLongitude", longitude},
           {"closingVelocity", closing}};
      break;
    }
    case 127237: {
      tN2kOnOff rudder_limit, off_heading, off_track, override_on;
      tN2kSteeringMode steering;
      tN2kTurnMode turn;
      tN2kHeadingReference reference;
      tN2kRudderDirectionOrder direction;
      double rudder, course, track, rudder_limit_angle, off_heading_limit, radius, rate, off_track_limit,
          vessel_heading;
      if (!ZEL_ParseN2kPGN127237(msg, rudder_limit, off_heading, off_track, override_on, steering, turn, reference,
                                 direction, rudder, course, track, rudder_limit_angle, off_heading_limit, radius, rate,
                                 off_track_limit, vessel_heading) ||
          reference != N2khr_true) {
        break;
      }
      if (direction == N2kRDO_MoveToStarboard) q["steer"] = "R";
      if (direction == N2kRDO_MoveToPort) q["steer"] = "L";
      set("originToDestinationTrue", course);
      set("cogTrue", track);
      set("headingToSteerTrue", vessel_heading);
      break;
    }
    default:
      break;
  }
  return q;
}

using tStamp = std::chrono::steady_clock::time_point;

// Whole lines as they arrive, each with the time its end came.
class tStampedLines {
 public:
  explicit tStampedLines(tStreamClient& client) : client_(client) {}
  void Poll(std::chrono::milliseconds wait) {
    client_.ReadUntil([this](const std::string& r) { return r.size() > taken_; }, wait);
    const tStamp now = std::chrono::steady_clock::now();
    const std::string& received = client_.Received();
    for (size_t end; (end = received.find('\n', taken_)) != std::string::npos; taken_ = end + 1) {
      std::string line = received.substr(taken_, end - taken_);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) lines_.emplace_back(now, line);
    }
  }
  const std::vector<std::pair<tStamp, std::string>>& Lines() const { return lines_; }

 private:
  tStreamClient& client_;
  size_t taken_ = 0;
  std::vector<std::pair<tStamp, std::string>> lines_;
};

// Every pair the simulated devices can feed: GNSS, compass, wind, depth,
// temperature and the plotter's route.
const char* const Simulated_Pairs[] = {
    "129025RMC", "129025GLL", "129026RMC", "129026VTG", "129029GGA", "129029GLL", "129029GSA", "129029RMC", "129029ZDA",
    "126992ZDA", "126992RMC", "127250HDG", "127250VHW", "130306MWV", "130306MWD", "130306MDA", "128267DPT", "128267DBT",
    "130312MTW", "130312MDA", "129283APB", "129283RMB", "129283XTE", "129284APB", "129284RMB", "127237APB",
};

void Configure(tGatewayProcess& gateway) {
  std::string config = gateway.Home().Read("ZELConfig.xml");
  const size_t begin = config.find("<n0183>");
  const size_t end = config.find("</n0183>");
  ASSERT_TRUE(begin != std::string::npos && end != std::string::npos);
  std::string n0183 = "<n0183>\n    <is_active>True</is_active>\n";
  for (const char* pair : Simulated_Pairs) n0183 += "    <out>" + std::string(pair) + "</out>\n";
  config.replace(begin, end - begin, n0183 + "  ");
  gateway.Home().Write("ZELConfig.xml", config);
}

TEST(Interop, NmeaParsersReadWhatSimulatedDevicesSaidThroughTheGateway) {
  const tNodeScript checker = FindNodeScript(ZEL_INTEROP_DIR "/check_n0183.js");
  if (!checker.skip_reason.empty()) GTEST_SKIP() << checker.skip_reason;

  tGatewayProcess gateway;
  ASSERT_NO_FATAL_FAILURE(Configure(gateway));
  gateway.Start();
  tInterprocessClient client;
  ASSERT_TRUE(ConnectAndStart(gateway, client)) << gateway.Stdout();
  tStreamClient log(gateway.LogPort());
  tStreamClient talker(gateway.N0183Port());
  ASSERT_TRUE(log.Connected() && talker.Connected());

  tChildProcess simulator;
  simulator.Start(ZEL_N2KSIM_BIN,
                  {"--bus", "vcan0", "--device", "gnss", "--device", "compass", "--device", "wind", "--device", "depth",
                   "--device", "temperature", "--device", "plotter", "--duration", "60", "--quiet"},
                  gateway.Environment());
  tStampedLines messages(log), sentences(talker);
  const auto until = std::chrono::steady_clock::now() + 25s;
  while (std::chrono::steady_clock::now() < until) {
    messages.Poll(5ms);
    sentences.Poll(5ms);
  }
  simulator.Signal(SIGTERM);
  client.Send("EXIT", "", 5s);
  gateway.WaitForExit(10s);

  // What every message said, when it came.
  std::vector<std::pair<tStamp, json>> said;
  double variation = N2kDoubleNA;
  for (const auto& [stamp, line] : messages.Lines()) {
    const std::optional<tN2kMsg> msg = LoggedMessage(line);
    if (!msg) continue;
    json q = Quantities(*msg, variation);
    if (!q.empty()) said.emplace_back(stamp, std::move(q));
  }
  ASSERT_FALSE(said.empty()) << "nothing from the simulated devices on the message log";

  // A sentence may carry anything the messages of the seconds before it said
  // (a GNSS says the time once a second). Those of the first seconds, before
  // every device has spoken, are not judged.
  // The two streams are read side by side, and on a loaded machine the
  // message of a sentence may be stamped up to a second after it; the
  // sentences of the last second are not judged, their messages may be unread.
  const tStamp settled = said.front().first + 3s;
  const tStamp last_said = said.back().first - 1s;
  std::string expectations;
  size_t compared = 0;
  for (const auto& [stamp, sentence] : sentences.Lines()) {
    if (stamp < settled || stamp > last_said) continue;
    json expect = json::object();
    for (const auto& [when, q] : said) {
      if (when < stamp - 2500ms || when > stamp + 1s) continue;
      for (const auto& [name, value] : q.items()) expect[name]["oneOf"].push_back(value);
    }
    expectations += json{{"sentence", sentence}, {"expect", expect}}.dump() + "\n";
    ++compared;
  }
  ASSERT_GT(compared, 0u) << "no sentence from the gateway";
  tTempDir dir;
  dir.Write("sentences.json", expectations);
  const std::set<std::string> checked = Check(checker, dir.File("sentences.json"));
  const std::set<std::string> fed = {"APB", "DBT", "DPT", "GGA", "GLL", "GSA", "HDG", "MDA",
                                     "MTW", "MWV", "RMB", "RMC", "VHW", "VTG", "XTE", "ZDA"};
  EXPECT_EQ(checked, fed);
}

}  // namespace
