// Interoperability: the real gateway converts NMEA 0183 sentences from a
// network client into NMEA 2000, and canboatjs, a decoder written by others
// (tests/interop/), decodes the ASCII RAW frames of the primary bus. Every
// quantity it reads must be what the sentence said, within one step of the
// NMEA 2000 field. The expected values are worked out here from the sentence
// text alone, never with the gateway's own parser or codec.
//
// Skipped (with the reason) when Node.js or the decoder is not installed;
// scripts/setup.sh installs both.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <iomanip>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <numbers>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bridge/bridge_hub.h"
#include "command/interprocess_client.h"
#include "tests/n0183/sentence_text.h"
#include "tests/support/gateway_process.h"
#include "tests/support/node_script.h"
#include "tests/support/stream_client.h"

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// canboatjs 3.x reports angles in radians, speeds in m/s, temperatures in
// kelvin, positions in degrees and depths in metres (as the NMEA 2000 fields
// are); dates as "YYYY.MM.DD", times as "HH:MM:SS.fffff" and the local offset
// as "[-]H:MM:SS". Enumerations come as their names.
constexpr double Deg = std::numbers::pi / 180;
constexpr double Knot = 1852.0 / 3600;
constexpr double Kelvin = 273.15;

// One step of the NMEA 2000 fields compared here.
constexpr double Step_Latitude = 1e-7;  // 129025
constexpr double Step_Angle = 1e-4;     // rad
constexpr double Step_Speed = 0.01;     // m/s
constexpr double Step_Depth = 0.01;     // m
constexpr double Step_Kelvin = 0.01;
constexpr double Step_Time = 1e-4;      // s
constexpr double Step_Altitude = 1e-6;  // m, 129029

// Every conversion pair of the test's configuration, in file order: a
// sentence gives these PGNs in this order.
const std::vector<std::pair<std::string, uint32_t>> Pairs = {
    {"RMC", 129025}, {"RMC", 129026}, {"RMC", 126992}, {"RMC", 127258}, {"GGA", 129029}, {"GGA", 129025},
    {"VTG", 129026}, {"HDT", 127250}, {"HDG", 127250}, {"MWV", 130306}, {"DBT", 128267}, {"DPT", 128267},
    {"MTW", 130310}, {"MTW", 130312}, {"ZDA", 129033}, {"ZDA", 126992},
};

// What a boat's instruments say, in the order they say it (bodies without
// checksum). Taken from captures in /work/shared/testdata/nmea0183 where
// noted, the others made up to cover the southern and eastern hemispheres.
const char* const Sentences[] = {
    "$GNHDT,244.28,T",  // skytraq-PX1172RH_DS.log: before any variation is known
    "$INRMC,194101,A,4426.1130,N,07140.5596,W,5.2,77.3,160906,15.8,W",  // humminbird-M37.log
    "$INVTG,77.5,T,93.3,M,5.2,N,9.7,K",                                 // humminbird-M37.log
    // A compass after a course with its magnetic side: a heading is no course.
    "$HEHDT,79.42,T",
    "$GPRMC,031522.50,A,3351.5423,S,15112.6301,E,6.4,213.8,150324,12.6,E,A",
    "$HCHDG,208.4,2.1,E,12.6,E",
    "$WIMWV,214.8,R,14.6,N,A",
    "$WIMWV,35.2,T,5.6,M,A",
    "$SDDBT,7.7,f,2.3,M,1.3,F",  // sounder.log
    "$INDPT,2.2,0.0",            // humminbird-M37.log
    "$SDDPT,14.62,-1.20",
    "$INMTW,17.9,C",  // humminbird-M37.log
    "$YXMTW,-1.5,C",
    "$INZDA,194104,16,09,2006,-05,00",     // humminbird-M37.log
    "$GNZDA,003832.000,29,03,2022,00,00",  // skytraq-PX1172RH_DS.log
    // skytraq-PX1172RH_DS.log: RTK float, positions to 1e-7 of a minute.
    "$GPGGA,003832.000,4404.1271062,N,12118.8438377,W,5,14,0.8,1127.630,M,-20.300,M,1.000,0000",
    "$GPZDA,031523.40,15,03,2024,10,00",
    "$GPGGA,031523.40,3351.5431,S,15112.6290,E,2,09,0.9,12.4,M,22.1,M,3.2,0138",
};

// ---- the sentence side: fields read from the text, nothing shared with the gateway

using tFields = std::vector<std::string>;

// "$GPRMC,1,2" -> {"$GPRMC", "1", "2"}
tFields Split(const std::string& sentence) {
  tFields fields;
  std::stringstream in(sentence);
  for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
  if (!sentence.empty() && sentence.back() == ',') fields.emplace_back();
  return fields;
}

double Number(const std::string& text) { return std::stod(text); }

// "4426.1130" with "N": the digits before the minutes' two are degrees.
double Position(const std::string& ddmm, const std::string& hemisphere) {
  const size_t point = ddmm.find('.');
  const size_t minutes_at = (point == std::string::npos ? ddmm.size() : point) - 2;
  const double degrees = Number(ddmm.substr(0, minutes_at)) + Number(ddmm.substr(minutes_at)) / 60;
  return hemisphere == "S" || hemisphere == "W" ? -degrees : degrees;
}

// One unit of the last digit of a ddmm.mmmm text, in degrees.
double PositionDigit(const std::string& ddmm) {
  const size_t point = ddmm.find('.');
  const size_t decimals = point == std::string::npos ? 0 : ddmm.size() - point - 1;
  return std::pow(10.0, -static_cast<double>(decimals)) / 60;
}

// "hhmmss.ss" to seconds since midnight.
double SecondsOfDay(const std::string& hhmmss) {
  return Number(hhmmss.substr(0, 2)) * 3600 + Number(hhmmss.substr(2, 2)) * 60 + Number(hhmmss.substr(4));
}

double DaysSince1970(int year, unsigned month, unsigned day) {
  const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}};
  return std::chrono::sys_days{date}.time_since_epoch().count();
}

// An angle with its "E"/"W" letter; west is negative.
double EastWest(const std::string& degrees, const std::string& side) {
  return (side == "W" ? -1 : 1) * Number(degrees) * Deg;
}

// ---- the decoded side

using tRead = std::function<std::optional<double>(const json& fields)>;

std::optional<double> NumberField(const json& fields, const std::string& name) {
  if (!fields.contains(name) || !fields[name].is_number()) return std::nullopt;
  return fields[name].get<double>();
}

// "[-]H:MM:SS[.fffff]" to seconds.
std::optional<double> ClockField(const json& fields, const std::string& name) {
  if (!fields.contains(name) || !fields[name].is_string()) return std::nullopt;
  std::string text = fields[name].get<std::string>();
  const double sign = !text.empty() && text[0] == '-' ? -1 : 1;
  if (sign < 0) text.erase(0, 1);
  double h, m, s;
  char c1, c2;
  std::istringstream in(text);
  if (!(in >> h >> c1 >> m >> c2 >> s) || c1 != ':' || c2 != ':') return std::nullopt;
  return sign * (h * 3600 + m * 60 + s);
}

// "YYYY.MM.DD" to days since 1970.
std::optional<double> DateField(const json& fields, const std::string& name) {
  if (!fields.contains(name) || !fields[name].is_string()) return std::nullopt;
  int y;
  unsigned m, d;
  char c1, c2;
  std::istringstream in(fields[name].get<std::string>());
  if (!(in >> y >> c1 >> m >> c2 >> d)) return std::nullopt;
  return DaysSince1970(y, m, d);
}

// The heading from north as 127250 gives it: magnetic heading plus deviation
// and variation when it is referenced to magnetic north.
std::optional<double> TrueHeading(const json& fields) {
  const auto heading = NumberField(fields, "heading");
  if (!heading || !fields.contains("reference")) return std::nullopt;
  if (fields["reference"] == "True") return heading;
  const auto variation = NumberField(fields, "variation");
  if (fields["reference"] != "Magnetic" || !variation) return std::nullopt;
  return *heading + NumberField(fields, "deviation").value_or(0) + *variation;
}

// The magnetic heading (deviation applied) of a 127250 referenced to magnetic north.
std::optional<double> MagneticHeading(const json& fields) {
  const auto heading = NumberField(fields, "heading");
  if (!heading || fields.value("reference", "") != "Magnetic") return std::nullopt;
  return *heading + NumberField(fields, "deviation").value_or(0);
}

// One quantity of one PGN: a number read from the decoded fields, or a text
// field that must read exactly `text`.
struct tCheck {
  uint32_t pgn;
  std::string quantity;
  tRead read;
  double expected = 0;
  double tolerance = 0;
  bool angle = false;  // compared around the circle
  std::string text;
};

tCheck Read(uint32_t pgn, const std::string& quantity, tRead read, double expected, double tolerance,
            bool angle = false) {
  return {pgn, quantity, std::move(read), expected, tolerance, angle, ""};
}
tCheck Value(uint32_t pgn, const std::string& field, double expected, double tolerance) {
  return Read(
      pgn, field, [field](const json& f) { return NumberField(f, field); }, expected, tolerance);
}
tCheck Angle(uint32_t pgn, const std::string& field, double expected_rad) {
  tCheck c = Value(pgn, field, expected_rad, Step_Angle);
  c.angle = true;
  return c;
}
tCheck Text(uint32_t pgn, const std::string& field, const std::string& expected) {
  return {pgn, field, nullptr, 0, 0, false, expected};
}
tCheck Date(uint32_t pgn, double days) {
  return Read(
      pgn, "date", [](const json& f) { return DateField(f, "date"); }, days, 0.5);
}
tCheck Time(uint32_t pgn, double seconds) {
  return Read(
      pgn, "time", [](const json& f) { return ClockField(f, "time"); }, seconds, Step_Time);
}
tCheck Derived(uint32_t pgn, const std::string& quantity, tRead read, double expected_rad) {
  return Read(pgn, quantity, std::move(read), expected_rad, Step_Angle, true);
}

// What the sentences said so far that a later sentence's PGNs carry.
struct tBoat {
  std::optional<double> date;  // days since 1970
};

// The expected quantities of one sentence's PGNs, from its fields.
std::vector<tCheck> Expected(const tFields& f, tBoat& boat) {
  const std::string type = f[0].substr(3);
  if (type == "RMC") {
    const unsigned ddmmyy = static_cast<unsigned>(std::stoul(f[9]));
    boat.date = DaysSince1970(2000 + static_cast<int>(ddmmyy % 100), ddmmyy / 100 % 100, ddmmyy / 10000);
    return {Value(129025, "latitude", Position(f[3], f[4]), Step_Latitude),
            Value(129025, "longitude", Position(f[5], f[6]), Step_Latitude),
            Text(129026, "cogReference", "True"),
            Angle(129026, "cog", Number(f[8]) * Deg),
            Value(129026, "sog", Number(f[7]) * Knot, Step_Speed),
            Date(126992, *boat.date),
            Time(126992, SecondsOfDay(f[1])),
            Angle(127258, "variation", EastWest(f[10], f[11]))};
  }
  if (type == "GGA") {
    static const std::map<std::string, std::string> methods = {
        {"1", "GNSS fix"}, {"2", "DGNSS fix"}, {"4", "RTK Fixed Integer"}, {"5", "RTK float"}};
    // 129029's step is 1e-16 degrees; a sentence's position is known no
    // better than one unit of its last digit.
    std::vector<tCheck> checks = {
        Value(129029, "latitude", Position(f[2], f[3]), PositionDigit(f[2])),
        Value(129029, "longitude", Position(f[4], f[5]), PositionDigit(f[4])),
        Time(129029, SecondsOfDay(f[1])),
        Text(129029, "method", methods.at(f[6])),
        Value(129029, "numberOfSvs", Number(f[7]), 0),
        Value(129029, "hdop", Number(f[8]), 0.01),
        Value(129029, "altitude", Number(f[9]), Step_Altitude),
        Value(129029, "geoidalSeparation", Number(f[11]), 0.01),
        Value(129025, "latitude", Position(f[2], f[3]), Step_Latitude),
        Value(129025, "longitude", Position(f[4], f[5]), Step_Latitude),
    };
    if (boat.date) checks.push_back(Date(129029, *boat.date));
    return checks;
  }
  if (type == "VTG") {
    return {Text(129026, "cogReference", "True"), Angle(129026, "cog", Number(f[1]) * Deg),
            Value(129026, "sog", Number(f[5]) * Knot, Step_Speed)};
  }
  if (type == "HDT") return {Derived(127250, "true heading", TrueHeading, Number(f[1]) * Deg)};
  if (type == "HDG") {
    // Sensor heading plus deviation is the magnetic heading.
    return {Derived(127250, "magnetic heading", MagneticHeading, Number(f[1]) * Deg + EastWest(f[2], f[3])),
            Angle(127250, "variation", EastWest(f[4], f[5]))};
  }
  if (type == "MWV") {
    const double to_ms = f[4] == "N" ? Knot : f[4] == "K" ? 1 / 3.6 : 1.0;
    return {Text(130306, "reference", f[2] == "R" ? "Apparent" : "True (boat referenced)"),
            Angle(130306, "windAngle", Number(f[1]) * Deg),
            Value(130306, "windSpeed", Number(f[3]) * to_ms, Step_Speed)};
  }
  if (type == "DBT") {
    // Feet, metres and fathoms of one depth: the feet are the finest.
    return {Value(128267, "depth", Number(f[1]) * 0.3048, Step_Depth)};
  }
  if (type == "DPT") {
    return {Value(128267, "depth", Number(f[1]), Step_Depth), Value(128267, "offset", Number(f[2]), 0.001)};
  }
  if (type == "MTW") {
    const double kelvin = Number(f[1]) + Kelvin;
    return {Value(130310, "waterTemperature", kelvin, Step_Kelvin), Text(130312, "source", "Sea Temperature"),
            Value(130312, "actualTemperature", kelvin, Step_Kelvin)};
  }
  if (type == "ZDA") {
    boat.date = DaysSince1970(std::stoi(f[4]), static_cast<unsigned>(std::stoul(f[3])),
                              static_cast<unsigned>(std::stoul(f[2])));
    // The zone's minutes take the sign of its hours ("-05,30" is 5 h 30 min west).
    const double hours = Number(f[5]);
    const double offset_s = std::copysign(std::fabs(hours) * 60 + Number(f[6]), hours) * 60;
    return {Date(129033, *boat.date), Time(129033, SecondsOfDay(f[1])),
            Read(
                129033, "localOffset", [](const json& j) { return ClockField(j, "localOffset"); }, offset_s, 0.5),
            Date(126992, *boat.date), Time(126992, SecondsOfDay(f[1]))};
  }
  return {};
}

// ---- running it

// The sample configuration with the test's own NMEA 0183 section (its
// conversion pairs, no serial port, no preferred sources), and what comes
// from the secondary side (where converted messages are sent) bridged.
void Configure(tGatewayProcess& gateway) {
  std::string config = gateway.Home().Read("ZELConfig.xml");
  const size_t begin = config.find("<n0183>");
  const size_t end = config.find("</n0183>");
  ASSERT_TRUE(begin != std::string::npos && end != std::string::npos);
  std::string n0183 = "<n0183>\n    <is_active>True</is_active>\n    <in>ROT127251</in>\n";  // the probe
  for (const auto& [type, pgn] : Pairs) n0183 += "    <in>" + type + std::to_string(pgn) + "</in>\n";
  config.replace(begin, end - begin, n0183 + "  ");
  const std::string block = "<setting>block</setting>\n    </bridged>";
  const size_t bridged = config.find(block);
  ASSERT_NE(bridged, std::string::npos);
  config.replace(bridged, block.size(), "<setting>allow</setting>\n    </bridged>");
  gateway.Home().Write("ZELConfig.xml", config);
}

std::string Describe(const tCheck& c) {
  std::ostringstream out;
  out << c.pgn << " " << c.quantity;
  return out.str();
}

bool Close(const tCheck& c, double decoded) {
  double difference = decoded - c.expected;
  if (c.angle) difference = std::remainder(difference, 2 * std::numbers::pi);
  return std::fabs(difference) <= c.tolerance * (1 + 1e-9);
}

}  // namespace

TEST(Interop, CanboatjsReadsWhatTheSentencesSaid) {
  const tNodeScript decoder = FindNodeScript(ZEL_INTEROP_DIR "/decode.js");
  if (!decoder.skip_reason.empty()) GTEST_SKIP() << decoder.skip_reason;
  std::cout << "decoder: " << decoder.versions;

  tGatewayProcess gateway;
  ASSERT_NO_FATAL_FAILURE(Configure(gateway));
  gateway.Start();
  tInterprocessClient client;
  ASSERT_TRUE(ConnectAndStart(gateway, client)) << gateway.Stdout();

  tStreamClient ascii(gateway.AsciiRawPort());
  ASSERT_TRUE(ascii.Connected());
  ASSERT_TRUE(gateway.WaitForOutput(" added for " + std::to_string(YD_stream) + "\n", 10s));
  tStreamClient talker(gateway.N0183Port());
  ASSERT_TRUE(talker.Connected());
  ASSERT_TRUE(gateway.WaitForOutput(" added for " + std::to_string(N0183_stream) + "\n", 10s));
  // Until the gateway's address claim is through it may send nothing, and
  // converted sentences are lost: a rate of turn (127251, not compared) is
  // sent until it comes through.
  bool through = false;
  for (int i = 0; i < 50 && !through; ++i) {
    talker.Send(n0183_test::WithChecksum("$TIROT," + std::to_string(i) + ".0,A"));
    through = ascii.Contains(" R 09F113", 200ms);
  }
  ASSERT_TRUE(through) << ascii.Received();

  std::string stream;
  for (const char* sentence : Sentences) stream += n0183_test::WithChecksum(sentence);
  talker.Send(stream);
  // Until the bus has been quiet for two seconds.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  for (size_t seen = 0; std::chrono::steady_clock::now() < deadline;) {
    const bool more = ascii.ReadUntil([&](const std::string& r) { return r.size() > seen; }, 2s);
    seen = ascii.Received().size();
    if (!more) break;
  }
  client.Send("EXIT", "", 5s);
  gateway.WaitForExit(10s);

  gateway.Home().Write("ascii-raw.txt", ascii.Received());
  tChildProcess decode;
  decode.Start(decoder.node, {decoder.script, gateway.Home().File("ascii-raw.txt")}, {});
  ASSERT_EQ(decode.WaitForExit(60s), 0) << decode.Stderr();

  // The decoded messages of each PGN the pairs give, in the order they came.
  std::map<uint32_t, std::vector<json>> decoded;
  for (const auto& [type, pgn] : Pairs) decoded[pgn];
  std::istringstream lines(decode.Stdout());
  for (std::string line; std::getline(lines, line);) {
    const json message = json::parse(line);
    ASSERT_FALSE(message.contains("problem")) << "canboatjs could not decode a line: " << line;
    const auto pgn = message.value("pgn", 0u);
    if (decoded.contains(pgn)) decoded[pgn].push_back(message);
  }

  std::map<uint32_t, size_t> next;  // the next unclaimed message of each PGN
  tBoat boat;
  for (const char* sentence : Sentences) {
    SCOPED_TRACE(sentence);
    const tFields fields = Split(sentence);
    const std::vector<tCheck> checks = Expected(fields, boat);
    ASSERT_FALSE(checks.empty()) << "no expectations for this sentence type";
    std::map<uint32_t, json> messages;  // this sentence's message of each of its PGNs
    std::set<uint32_t> paired;
    for (const auto& [type, pgn] : Pairs) {
      if (type != fields[0].substr(3)) continue;
      paired.insert(pgn);
      const size_t index = next[pgn]++;
      if (index < decoded[pgn].size()) {
        messages[pgn] = decoded[pgn][index];
      } else {
        ADD_FAILURE() << "PGN " << pgn << " missing: " << decoded[pgn].size() << " decoded in all";
      }
    }
    for (const tCheck& c : checks) {
      ASSERT_TRUE(paired.contains(c.pgn)) << "a check of " << c.pgn << ", which this sentence is not paired with";
      if (!messages.contains(c.pgn)) continue;  // told above
      const json& message = messages[c.pgn];
      const json& f = message["fields"];
      if (c.read == nullptr) {
        EXPECT_EQ(f.value(c.quantity, std::string("<absent>")), c.text) << Describe(c) << " in " << message.dump();
        continue;
      }
      const std::optional<double> value = c.read(f);
      if (!value) {
        ADD_FAILURE() << Describe(c) << " not decoded (expected " << c.expected << ") in " << message.dump();
      } else {
        EXPECT_TRUE(Close(c, *value)) << Describe(c) << ": expected " << std::setprecision(17) << c.expected
                                      << ", decoded " << *value << " (tolerance " << c.tolerance << ") in "
                                      << message.dump();
      }
    }
  }
  for (const auto& [pgn, messages] : decoded) {
    EXPECT_EQ(messages.size(), next[pgn]) << "PGN " << pgn << ": messages decoded, and messages the sentences give";
  }
}
