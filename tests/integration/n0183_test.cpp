// NMEA 0183 into the real gateway: sentences on its serial port (a
// pseudo-terminal the test holds the other end of) and from clients of its
// NMEA 0183 port, read back as converted messages from the message-log
// stream; the echo rules, the listener switch and the gateway's own talker.
// And out of it: simulated devices' messages as sentences for the clients
// and the serial port.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "command/interprocess_client.h"
#include "core/utils.h"
#include "n0183/n0183_msg.h"
#include "n2k/pgn_environment.h"
#include "n2k/pgn_gnss.h"
#include "n2k/pgn_navigation.h"
#include "n2k/pgn_steering.h"
#include "tests/n0183/sentence_text.h"
#include "tests/support/gateway_process.h"
#include "tests/support/stream_client.h"
#include "tests/support/wait_until.h"

using namespace std::chrono_literals;
using n0183_test::WithChecksum;

namespace {

constexpr double Deg = M_PI / 180;
constexpr double Knot = 1852.0 / 3600;

// The messages of one PGN in message-log text ("<ns> PGN prio src dst [len] XX ..."), whole lines only.
std::vector<tN2kMsg> Logged(const std::string& text, uint32_t pgn) {
  std::vector<tN2kMsg> found;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (lines.eof()) break;  // not yet whole
    std::istringstream fields(line);
    uint64_t ns;
    unsigned number, priority, source, destination, length;
    char open, close;
    if (!(fields >> ns >> number >> priority >> source >> destination >> open >> length >> close) || number != pgn ||
        length > tN2kMsg::MaxDataLen) {
      continue;
    }
    tN2kMsg& msg = found.emplace_back();
    msg.Init(static_cast<uint8_t>(priority), number, static_cast<uint8_t>(source), static_cast<uint8_t>(destination));
    for (unsigned i = 0; i < length && fields >> std::hex >> number; ++i) msg.AddByte(static_cast<uint8_t>(number));
  }
  return found;
}

// The same sentence with a checksum that does not fit it.
std::string WithWrongChecksum(std::string sentence) {
  char& digit = sentence[sentence.find('*') + 2];
  digit = digit == '0' ? '1' : '0';
  return sentence;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A gateway converting NMEA 0183 (RMC, GGA, DPT and HDT paired), its serial
// port a pseudo-terminal whose master end the test writes, and a client of
// its message-log stream.
class N0183Input : public testing::Test {
 protected:
  void Start(const std::string& listen, const std::string& echo) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(::grantpt(master_), 0);
    ASSERT_EQ(::unlockpt(master_), 0);
    const std::string slave = ::ptsname(master_);

    std::string config = gateway.Home().Read("ZELConfig.xml");
    for (const auto& [key, value] : {std::pair{"listen_active", listen}, std::pair{"echo", echo}}) {
      const std::string open = std::string("<") + key + ">";
      const size_t from = config.find(open);
      ASSERT_NE(from, std::string::npos) << key;
      const size_t to = config.find('<', from + open.size());
      config.replace(from + open.size(), to - from - open.size(), value);
    }
    // The test's own pairs in place of the sample's.
    for (size_t in = config.find("<in>"); in != std::string::npos; in = config.find("<in>", in)) {
      const size_t close = config.find("</in>", in);
      ASSERT_NE(close, std::string::npos);
      config.erase(in, close + 5 - in);
    }
    const size_t end = config.find("</n0183>");
    ASSERT_NE(end, std::string::npos);
    config.insert(end,
                  "<in>RMC129025</in><in>RMC129026</in><in>GGA129029</in><in>DPT128267</in>"
                  "<in>HDT127250</in>");
    gateway.Home().Write("ZELConfig.xml", config);

    gateway.Start({"ZEL_SERIAL=" + slave});
    ASSERT_TRUE(ConnectAndStart(gateway, command));
    log = Connect(gateway.LogPort());
    ASSERT_TRUE(log);
  }
  // A client, once the hub has its slot: until then the gateway publishes past it. Null when it does not come.
  std::unique_ptr<tStreamClient> Connect(uint16_t port) {
    auto client = std::make_unique<tStreamClient>(port);
    const std::optional<size_t> added = gateway.WaitForOutput("N2k:  Hub entry ", 10s, hub_lines_from_);
    if (!client->Connected() || !added) return nullptr;
    hub_lines_from_ = *added + 1;
    return client;
  }
  ~N0183Input() override {
    if (gateway.Started()) {
      command.Send("EXIT", "", 5s);
      gateway.WaitForExit(10s);
    }
    if (master_ >= 0) ::close(master_);
  }

  void ToSerial(const std::string& text) const {
    ASSERT_EQ(::write(master_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // True once the gateway wrote `text` to its serial port.
  bool SerialGets(const std::string& text, std::chrono::milliseconds timeout) const {
    std::string written;
    while (written.find(text) == std::string::npos) {
      if (!SerialRead(written, timeout)) return false;
    }
    return true;
  }
  // What the gateway wrote to its serial port, appended once some came
  // within `timeout`; false when nothing came.
  bool SerialRead(std::string& written, std::chrono::milliseconds timeout) const {
    pollfd readable{master_, POLLIN, 0};
    if (::poll(&readable, 1, static_cast<int>(timeout.count())) <= 0) return false;
    char buffer[512];
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) return false;
    written.append(buffer, static_cast<size_t>(n));
    return true;
  }
  // The logged messages of `pgn` once one came (none after 10 s).
  std::vector<tN2kMsg> WaitForLogged(uint32_t pgn) {
    log->ReadUntil([&](const std::string& r) { return !Logged(r, pgn).empty(); }, 10s);
    return Logged(log->Received(), pgn);
  }
  static double HeadingOf(const tN2kMsg& msg) {
    uint8_t sid;
    double heading, deviation, variation;
    tN2kHeadingReference reference;
    EXPECT_TRUE(ParseN2kPGN127250(msg, sid, heading, deviation, variation, reference));
    EXPECT_EQ(reference, N2khr_true);
    return heading;
  }

  tGatewayProcess gateway;
  tInterprocessClient command;
  std::unique_ptr<tStreamClient> log;

 private:
  int master_ = -1;
  size_t hub_lines_from_ = 0;
};

}  // namespace

// Values read back from the bus messages, derived from the sentence text.
// A sentence in the gateway's own talker ("ZQ") comes back from a device
// that echoes it: it is not converted.
TEST_F(N0183Input, SerialSentencesConvertToTheirValues) {
  ASSERT_NO_FATAL_FAILURE(Start("Enable", "Disable"));
  ToSerial(WithChecksum("$ZQDPT,9.9,0.0") +
           WithChecksum("$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230324,003.1,W") +
           WithChecksum("$GPGGA,123520,4807.040,N,01131.010,E,1,08,0.9,545.4,M,46.9,M,,") +
           WithChecksum("$SDDPT,3.6,0.5"));

  const std::vector<tN2kMsg> position = WaitForLogged(129025);
  ASSERT_FALSE(position.empty()) << gateway.Stdout();
  double lat, lon;
  ASSERT_TRUE(ZEL_ParseN2kPGN129025(position[0], lat, lon));
  EXPECT_NEAR(lat, 48 + 7.038 / 60, 1e-7);
  EXPECT_NEAR(lon, 11 + 31.0 / 60, 1e-7);

  const std::vector<tN2kMsg> course = WaitForLogged(129026);
  ASSERT_FALSE(course.empty());
  uint8_t sid;
  tN2kHeadingReference reference;
  double cog, sog;
  ASSERT_TRUE(ZEL_ParseN2kPGN129026(course[0], sid, reference, cog, sog));
  EXPECT_EQ(reference, N2khr_true);
  EXPECT_NEAR(cog, 84.4 * Deg, 1e-4);
  EXPECT_NEAR(sog, 22.4 * Knot, 0.01);

  const std::vector<tN2kMsg> fix = WaitForLogged(129029);
  ASSERT_FALSE(fix.empty());
  uint16_t days;
  double seconds, altitude, hdop, pdop, geoid;
  tN2kGNSStype type;
  tN2kGNSSmethod method;
  uint8_t satellites, stations;
  tN2kGNSSReferenceStation station[N2kMaxReferenceStations];
  ASSERT_TRUE(ZEL_ParseN2kPGN129029(fix[0], sid, days, seconds, lat, lon, altitude, type, method, satellites, hdop,
                                    pdop, geoid, stations, station, N2kMaxReferenceStations));
  // The date is the RMC's: GGA has none.
  EXPECT_EQ(days, std::chrono::sys_days(std::chrono::year(2024) / 3 / 23).time_since_epoch().count());
  EXPECT_NEAR(seconds, 12 * 3600 + 35 * 60 + 20, 1e-3);
  // 129029 carries millionths of a degree.
  EXPECT_NEAR(lat, 48 + 7.040 / 60, 1e-6);
  EXPECT_NEAR(lon, 11 + 31.010 / 60, 1e-6);
  EXPECT_NEAR(altitude, 545.4, 1e-3);
  EXPECT_EQ(method, N2kGNSSm_GNSSfix);
  EXPECT_EQ(satellites, 8);
  EXPECT_NEAR(hdop, 0.9, 0.01);
  EXPECT_NEAR(geoid, 46.9, 0.01);

  const std::vector<tN2kMsg> depth = WaitForLogged(128267);
  ASSERT_EQ(depth.size(), 1u) << "the ZQ sentence was converted";
  double below, offset, range;
  ASSERT_TRUE(ParseN2kPGN128267(depth[0], sid, below, offset, range));
  EXPECT_NEAR(below, 3.6, 0.01);
  EXPECT_NEAR(offset, 0.5, 0.001);
}

// A client's sentence may come in pieces; a line with a bad checksum is told
// on the console and the next line still converts. Without echo no other
// client hears the sentence, and the sender gets nothing back.
TEST_F(N0183Input, ClientSentencesInPiecesAndABadChecksum) {
  ASSERT_NO_FATAL_FAILURE(Start("Enable", "Disable"));
  const std::unique_ptr<tStreamClient> sender = Connect(gateway.N0183Port()), other = Connect(gateway.N0183Port());
  ASSERT_TRUE(sender && other);

  sender->Send(WithWrongChecksum(WithChecksum("$GPHDT,10.0,T")));
  EXPECT_TRUE(gateway.WaitForOutput("N2K:  Bad checksum on N0183 client message\n", 10s));
  const std::string heading = WithChecksum("$GPHDT,123.4,T");
  for (const std::string& piece : {heading.substr(0, 9), heading.substr(9, 6), heading.substr(15)}) {
    sender->Send(piece);
    std::this_thread::sleep_for(100ms);
  }

  const std::vector<tN2kMsg> headings = WaitForLogged(127250);
  ASSERT_EQ(headings.size(), 1u) << gateway.Stdout();
  EXPECT_NEAR(HeadingOf(headings[0]), 123.4 * Deg, 1e-4);
  EXPECT_FALSE(other->ReadUntil([](const std::string& r) { return !r.empty(); }, 500ms)) << other->Received();
  EXPECT_EQ(sender->Received(), "");
}

// With echo on, the other NMEA 0183 clients and the serial port (talker on)
// get the sentence as sent, the sender does not, and it is still converted.
TEST_F(N0183Input, EchoReachesTheOtherClientsAndTheSerialPort) {
  ASSERT_NO_FATAL_FAILURE(Start("Enable", "Enable"));
  const std::unique_ptr<tStreamClient> sender = Connect(gateway.N0183Port()), other = Connect(gateway.N0183Port());
  ASSERT_TRUE(sender && other);

  const std::string heading = WithChecksum("$GPHDT,271.5,T");
  sender->Send(heading);
  EXPECT_TRUE(other->Contains(heading, 10s)) << other->Received();
  EXPECT_TRUE(SerialGets(heading, 10s));
  const std::vector<tN2kMsg> headings = WaitForLogged(127250);
  ASSERT_EQ(headings.size(), 1u);
  EXPECT_NEAR(HeadingOf(headings[0]), 271.5 * Deg, 1e-4);
  EXPECT_FALSE(sender->ReadUntil([](const std::string& r) { return !r.empty(); }, 500ms)) << sender->Received();
}

// The serial port takes the line's rate: a burst echoed in one pass goes
// out over the passes that follow, whole and in order.
TEST_F(N0183Input, EchoedBurstDrainsToTheSerialPort) {
  ASSERT_NO_FATAL_FAILURE(Start("Enable", "Enable"));
  const std::unique_ptr<tStreamClient> sender = Connect(gateway.N0183Port());
  ASSERT_TRUE(sender);
  std::string burst;
  for (int i = 0; i < 12; ++i) burst += WithChecksum("$GPHDT," + std::to_string(100 + i) + ".5,T");
  sender->Send(burst);
  EXPECT_TRUE(SerialGets(burst, 10s)) << gateway.Stdout();
}

// With the listener off the serial input is dropped unread; a client's
// sentence afterwards is still converted, and is the only thing that is.
TEST_F(N0183Input, ListenerOffDropsSerialInput) {
  ASSERT_NO_FATAL_FAILURE(Start("Disable", "Disable"));
  ToSerial(WithChecksum("$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230324,003.1,W"));
  std::this_thread::sleep_for(500ms);
  const std::unique_ptr<tStreamClient> client = Connect(gateway.N0183Port());
  ASSERT_TRUE(client);
  client->Send(WithChecksum("$GPHDT,45.0,T"));

  const std::vector<tN2kMsg> headings = WaitForLogged(127250);
  ASSERT_EQ(headings.size(), 1u) << gateway.Stdout();
  EXPECT_NEAR(HeadingOf(headings[0]), 45 * Deg, 1e-4);
  EXPECT_TRUE(Logged(log->Received(), 129025).empty());
  EXPECT_TRUE(Logged(log->Received(), 129026).empty());
  EXPECT_EQ(gateway.Stdout().find("N0183 message $RMC"), std::string::npos) << gateway.Stdout();
}

// A client's input damaged every way a client or a broken device damages it:
// each refused line is told (an overlong one at most once a minute), nothing
// the reader cannot trust reaches the bus as a value, the gateway keeps
// serving, and the next good sentence converts with its values.
TEST_F(N0183Input, DamagedClientInputIsToldAndNeverConvertedIntoNonsense) {
  ASSERT_NO_FATAL_FAILURE(Start("Enable", "Disable"));
  const std::unique_ptr<tStreamClient> client = Connect(gateway.N0183Port());
  ASSERT_TRUE(client);
  // An RMC's position and course, as the bus got them.
  double lat = 0, lon = 0, cog = 0, sog = 0;
  tN2kHeadingReference reference{};
  const auto convert = [&](const std::string& sentence) {
    const size_t positions = Logged(log->Received(), 129025).size(), courses = Logged(log->Received(), 129026).size();
    client->Send(sentence);
    log->ReadUntil([&](const std::string& r) { return Logged(r, 129026).size() > courses; }, 10s);
    const std::vector<tN2kMsg> position = Logged(log->Received(), 129025), course = Logged(log->Received(), 129026);
    uint8_t sid;
    return position.size() == positions + 1 && course.size() == courses + 1 &&
           ZEL_ParseN2kPGN129025(position.back(), lat, lon) &&
           ZEL_ParseN2kPGN129026(course.back(), sid, reference, cog, sog);
  };
  const std::string good = WithChecksum("$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230324,003.1,W,A");
  const size_t star = good.find('*');

  // Lines the reader refuses, each with the bad-checksum line.
  const std::string lower = WithChecksum("$GPHDT,9.0,T");
  ASSERT_EQ(lower.substr(lower.size() - 4, 2), "3C");
  std::string noise;
  for (int i = 0; i < 200; ++i) {
    const char c = static_cast<char>((i * 131) ^ (i >> 3));
    noise += c == '\n' ? '\0' : c;
  }
  const std::string refused[] = {
      good.substr(0, star) + "\r\n",                // no checksum
      WithWrongChecksum(good),                      // wrong checksum
      lower.substr(0, lower.size() - 3) + "c\r\n",  // lower-case digit
      good.substr(0, star) + "*ZZ\n",               // no hex digits
      "\x01\x02\x1b[2J" + good,                     // control characters
      noise + "\r\n",                               // binary noise
  };
  for (const std::string& line : refused) client->Send(line);
  const std::string bad_line = "N2K:  Bad checksum on N0183 client message\n";
  EXPECT_TRUE(WaitUntil([&] { return Count(gateway.Stdout(), bad_line) == std::size(refused); }, 10s, 20ms))
      << gateway.Stdout();

  // A line without its end runs into a 10 MB line; that and the next overlong
  // line are dropped, told once. An RMC with too few fields is tracked, not read.
  client->Send("$GPRMC,123519,A,48");
  client->Send(std::string(10 * 1024 * 1024, '7') + "\r\n");
  client->Send("$GPXDR," + std::string(1000, 'A') + "*00\r\n");
  client->Send(WithChecksum("$GPRMC,123519,A"));

  // Latitude 95 is no position (and the first of the run: no earlier one
  // stands in for it); the longitude beside it is one.
  ASSERT_TRUE(convert(WithChecksum("$GPRMC,123520,A,9500.000,N,01131.000,E,022.4,084.4,230324,003.1,W,A")));
  EXPECT_EQ(lat, N2kDoubleNA);
  EXPECT_NEAR(lon, 11 + 31.0 / 60, 1e-7);
  const std::string overlong = "N2K:  N0183 client line longer than 257 characters dropped";
  EXPECT_TRUE(gateway.WaitForOutput(overlong + " (1 since last told)\n", 1s));
  EXPECT_EQ(Count(gateway.Stdout(), overlong), 1u);
  EXPECT_EQ(Count(gateway.Stdout(), bad_line), std::size(refused));

  // Positions that are no numbers are refused too; a number field that is
  // text reads as 0 (documented), one of absurd length as what it says.
  ASSERT_TRUE(convert(WithChecksum("$GPRMC,abc,A,north,N,x1131.000,E,fast,084.4,230324,003.1,W,A")));
  EXPECT_EQ(lat, N2kDoubleNA);
  EXPECT_NEAR(lon, 11 + 31.0 / 60, 1e-7);
  EXPECT_EQ(sog, 0);
  ASSERT_TRUE(
      convert(WithChecksum("$GPRMC,123521,A,4807.038,N,01131.000,E," + std::string(150, '0') + "1.5,084.4,,,,A")));
  EXPECT_NEAR(sog, 1.5 * Knot, 0.01);

  // A negative speed and course are not available, not huge positive values;
  // empty fields leave the last values as they were.
  ASSERT_TRUE(convert(WithChecksum("$GPRMC,123522,A,4807.038,N,01131.000,E,-22.4,-84.4,230324,003.1,W,A")));
  EXPECT_EQ(sog, N2kDoubleNA);
  EXPECT_EQ(cog, N2kDoubleNA);
  ASSERT_TRUE(convert(WithChecksum("$GPRMC,,,,,,,,,,,,")));
  EXPECT_NEAR(lat, 48 + 7.038 / 60, 1e-7);
  EXPECT_EQ(sog, N2kDoubleNA);

  // After all that, the good sentence with its values.
  ASSERT_TRUE(convert(good));
  EXPECT_NEAR(lat, 48 + 7.038 / 60, 1e-7);
  EXPECT_NEAR(lon, 11 + 31.0 / 60, 1e-7);
  EXPECT_EQ(reference, N2khr_true);
  EXPECT_NEAR(cog, 84.4 * Deg, 1e-4);
  EXPECT_NEAR(sog, 22.4 * Knot, 0.01);

  // Still serving commands, and the input tracker knows RMC as handled.
  const auto report = command.Send("N0183", "IS", 5s);
  ASSERT_TRUE(report && report->ack);
  ASSERT_EQ(report->items.size(), 1u);
  EXPECT_NE(report->items[0].value.find(R"({"handled":"T","interval")"), std::string::npos) << report->items[0].value;
  EXPECT_NE(report->items[0].value.find(R"("sentence":"$RMC ")"), std::string::npos) << report->items[0].value;
}

namespace {

// Whole lines a client received, each stamped with when the test read it.
struct tTimedLine {
  std::chrono::steady_clock::time_point at;
  std::string text;
};

class tLineReader {
 public:
  explicit tLineReader(tStreamClient& client) : client_(client) {}
  // Reads for `wait` and appends the lines that became whole.
  void Poll(std::chrono::milliseconds wait, std::vector<tTimedLine>& lines) {
    client_.ReadUntil([](const std::string&) { return false; }, wait);
    const std::string& received = client_.Received();
    const auto now = std::chrono::steady_clock::now();
    for (size_t end; (end = received.find('\n', used_)) != std::string::npos; used_ = end + 1) {
      std::string line = received.substr(used_, end - used_);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) lines.push_back({now, std::move(line)});
    }
  }

 private:
  tStreamClient& client_;
  size_t used_ = 0;
};

// The fields of a sentence without its checksum: [0] is "$ZQGGA". Fields
// past the last are empty, as the trailing ones a sentence leaves out.
std::vector<std::string> Fields(const std::string& sentence) {
  std::vector<std::string> fields;
  std::istringstream in(sentence.substr(0, sentence.find('*')));
  for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
  fields.resize(std::max<size_t>(fields.size(), 16));
  return fields;
}

double Number(const std::string& field) { return field.empty() ? NAN : std::stod(field); }

// "4807.0380" "N" or "01131.0000" "W" as signed degrees.
double Degrees(const std::string& field, const std::string& hemisphere) {
  const size_t dot = field.find('.');
  if (field.empty() || dot == std::string::npos || dot < 2) return NAN;
  const double value = std::stod(field.substr(0, dot - 2)) + std::stod(field.substr(dot - 2)) / 60;
  return hemisphere == "S" || hemisphere == "W" ? -value : value;
}

// hhmmss.ss as seconds since midnight.
double Seconds(const std::string& field) {
  if (field.size() < 6) return NAN;
  return std::stoi(field.substr(0, 2)) * 3600 + std::stoi(field.substr(2, 2)) * 60 + std::stod(field.substr(4));
}

bool Near(double got, double want, double step) { return std::fabs(got - want) <= step + 1e-9; }
double ToDeg(double rad) { return rad / Deg; }

constexpr double Minute_Step = 1.0 / 600000;  // a position's last digit (0.0001'), in degrees
constexpr double Step = 0.01;                 // every other number's last digit
constexpr double Sim_Variation = 0.16;        // rad, what the simulated compass sends

// What the sentences take of a 129029.
struct tFix {
  uint16_t days;
  double seconds, lat, lon, altitude, hdop, geoid;
  uint8_t satellites;
};

std::optional<tFix> FixOf(const tN2kMsg& msg) {
  tFix fix;
  uint8_t sid, stations;
  double pdop;
  tN2kGNSStype type;
  tN2kGNSSmethod method;
  tN2kGNSSReferenceStation station[N2kMaxReferenceStations];
  if (!ZEL_ParseN2kPGN129029(msg, sid, fix.days, fix.seconds, fix.lat, fix.lon, fix.altitude, type, method,
                             fix.satellites, fix.hdop, pdop, fix.geoid, stations, station, N2kMaxReferenceStations)) {
    return std::nullopt;
  }
  return fix;
}

// What one sentence type must say of one PGN's message.
struct tOutputCheck {
  const char* type;
  uint32_t pgn;
  std::chrono::milliseconds window;  // the message that built the sentence came within this
  std::function<bool(const std::vector<std::string>& f, const tN2kMsg& msg)> matches;
};

const tOutputCheck Output_Checks[] = {
    {"GGA", 129029, 500ms,
     [](const auto& f, const tN2kMsg& msg) {
       const std::optional<tFix> fix = FixOf(msg);
       return fix && Near(Seconds(f[1]), fix->seconds, Step) && Near(Degrees(f[2], f[3]), fix->lat, Minute_Step) &&
              Near(Degrees(f[4], f[5]), fix->lon, Minute_Step) && f[6] == "1" &&
              f[7] == std::to_string(fix->satellites) && Near(Number(f[8]), fix->hdop, Step) &&
              Near(Number(f[9]), fix->altitude, Step) && f[10] == "M" && Near(Number(f[11]), fix->geoid, Step) &&
              f[12] == "M" && f[13].empty() && f[14].empty();
     }},
    {"RMC", 129025, 500ms,
     [](const auto& f, const tN2kMsg& msg) {
       double lat, lon;
       return ZEL_ParseN2kPGN129025(msg, lat, lon) && f[2] == "A" && Near(Degrees(f[3], f[4]), lat, Minute_Step) &&
              Near(Degrees(f[5], f[6]), lon, Minute_Step);
     }},
    {"RMC", 129026, 500ms,
     [](const auto& f, const tN2kMsg& msg) {
       uint8_t sid;
       tN2kHeadingReference reference;
       double cog, sog;
       return ZEL_ParseN2kPGN129026(msg, sid, reference, cog, sog) && Near(Number(f[7]), sog / Knot, Step) &&
              Near(Number(f[8]), ToDeg(cog), Step);
     }},
    {"RMC", 129029, 1500ms,
     [](const auto& f, const tN2kMsg& msg) {
       // Variation from the compass: 9.17 E.
       const std::optional<tFix> fix = FixOf(msg);
       return fix && Near(Seconds(f[1]), fix->seconds, Step) && f[9] == DateFromDaysSince1JAN1970(fix->days) &&
              Near(Number(f[10]), ToDeg(Sim_Variation), Step) && f[11] == "E";
     }},
    {"VTG", 129026, 500ms,
     [](const auto& f, const tN2kMsg& msg) {
       uint8_t sid;
       tN2kHeadingReference reference;
       double cog, sog;
       if (!ZEL_ParseN2kPGN129026(msg, sid, reference, cog, sog)) return false;
       const double magnetic = std::fmod(ToDeg(cog - Sim_Variation) + 360, 360);
       return Near(Number(f[1]), ToDeg(cog), Step) && f[2] == "T" && Near(Number(f[3]), magnetic, Step) &&
              f[4] == "M" && Near(Number(f[5]), sog / Knot, Step) && f[6] == "N" &&
              Near(Number(f[7]), sog * 3.6, Step) && f[8] == "K";
     }},
    {"HDG", 127250, 400ms,
     [](const auto& f, const tN2kMsg& msg) {
       uint8_t sid;
       double heading, deviation, variation;
       tN2kHeadingReference reference;
       return ParseN2kPGN127250(msg, sid, heading, deviation, variation, reference) &&
              Near(Number(f[1]), ToDeg(heading), Step) && f[2].empty() && f[3].empty() &&
              Near(Number(f[4]), ToDeg(variation), Step) && f[5] == "E";
     }},
    {"MWV", 130306, 400ms,
     [](const auto& f, const tN2kMsg& msg) {
       uint8_t sid;
       double speed, angle;
       tN2kWindReference reference;
       return ZEL_ParseN2kPGN130306(msg, sid, speed, angle, reference) && reference == N2kWind_Apparent &&
              Near(Number(f[1]), ToDeg(angle), Step) && f[2] == "R" && Near(Number(f[3]), speed, Step) && f[4] == "M" &&
              f[5] == "A";
     }},
    {"DPT", 128267, 500ms,
     [](const auto& f, const tN2kMsg& msg) {
       uint8_t sid;
       double depth, offset, range;
       return ParseN2kPGN128267(msg, sid, depth, offset, range) && Near(Number(f[1]), depth, Step) &&
              Near(Number(f[2]), offset, Step);
     }},
    {"MTW", 130312, 500ms,
     [](const auto& f, const tN2kMsg& msg) {
       uint8_t sid, instance;
       tN2kTempSource source;
       double actual, set;
       return ParseN2kPGN130312(msg, sid, instance, source, actual, set) && source == N2kts_SeaTemperature &&
              Near(Number(f[1]), actual - 273.15, Step) && f[2] == "C";
     }},
};

class N0183Output : public N0183Input {};

}  // namespace

// The sample configuration's output pairs with simulated devices on the
// primary bus: every sentence a client of the NMEA 0183 port receives
// parses with its checksum and carries the values of a message of its PGN
// the gateway bridged just then (read back from the message-log stream);
// the same sentences go out of the serial port.
TEST_F(N0183Output, SimulatedDevicesBecomeSentencesForClientsAndTheSerialPort) {
  ASSERT_NO_FATAL_FAILURE(Start("Enable", "Disable"));
  const std::unique_ptr<tStreamClient> client = Connect(gateway.N0183Port());
  ASSERT_TRUE(client);
  tChildProcess simulator;
  simulator.Start(ZEL_N2KSIM_BIN,
                  {"--bus", "vcan0", "--device", "gnss", "--device", "compass", "--device", "wind", "--device", "depth",
                   "--device", "temperature", "--duration", "60", "--quiet"},
                  gateway.Environment());

  const std::set<std::string> types = {"GGA", "RMC", "VTG", "HDG", "MWV", "DPT", "MTW"};
  std::vector<tTimedLine> sentences, logged;
  std::string serial;
  tLineReader sentence_reader(*client), log_reader(*log);
  // Each type five times to the client and once to the serial port.
  std::map<std::string, int> to_client, to_serial;
  const auto all = [&](std::map<std::string, int>& counts, int least) {
    return std::all_of(types.begin(), types.end(), [&](const std::string& t) { return counts[t] >= least; });
  };
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  size_t counted = 0, serial_counted = 0;
  while (std::chrono::steady_clock::now() < deadline && !(all(to_client, 5) && all(to_serial, 1))) {
    sentence_reader.Poll(5ms, sentences);
    log_reader.Poll(5ms, logged);
    for (; counted < sentences.size(); ++counted) ++to_client[sentences[counted].text.substr(3, 3)];
    SerialRead(serial, 0ms);
    for (size_t end; (end = serial.find('\n', serial_counted)) != std::string::npos; serial_counted = end + 1) {
      if (serial.compare(serial_counted, 3, "$ZQ") == 0) ++to_serial[serial.substr(serial_counted + 3, 3)];
    }
  }
  for (int i = 0; i < 50; ++i) log_reader.Poll(10ms, logged);  // the messages of the last sentences
  ASSERT_TRUE(all(to_client, 5)) << client->Received() << gateway.Stdout();

  // Values are checked once every device was bridged: before, a sentence
  // lacks what another device gives (RMC its time, HDG's variation).
  std::chrono::steady_clock::time_point all_bridged{};
  for (const tOutputCheck& check : Output_Checks) {
    const auto first = std::find_if(logged.begin(), logged.end(),
                                    [&](const tTimedLine& l) { return !Logged(l.text + "\n", check.pgn).empty(); });
    ASSERT_NE(first, logged.end()) << check.pgn;
    all_bridged = std::max(all_bridged, first->at);
  }
  std::map<std::string, int> checked;
  for (const tTimedLine& sentence : sentences) {
    tZEL_N0183msg parsed;
    EXPECT_TRUE(parsed.Set_Message(sentence.text + "\r\n")) << sentence.text;
    const std::vector<std::string> fields = Fields(sentence.text);
    EXPECT_TRUE(fields[0].size() == 6 && types.count(fields[0].substr(3)) == 1) << sentence.text;
    if (sentence.at < all_bridged + 500ms) continue;  // what each client is given may come a little late
    for (const tOutputCheck& check : Output_Checks) {
      if (fields[0] != std::string("$ZQ") + check.type) continue;
      bool matched = false;
      std::string candidates;
      for (const tTimedLine& line : logged) {
        if (line.at < sentence.at - check.window || line.at > sentence.at + check.window) continue;
        for (const tN2kMsg& msg : Logged(line.text + "\n", check.pgn)) {
          matched = matched || check.matches(fields, msg);
          candidates += "\n  " + line.text;
        }
      }
      EXPECT_TRUE(matched) << sentence.text << " has no value of a " << check.pgn << " message near it:" << candidates;
      ++checked[check.type];
    }
  }
  for (const std::string& type : types) EXPECT_GE(checked[type], 3) << type;

  // The serial port gets the same sentences, whole and with their checksums.
  ASSERT_TRUE(all(to_serial, 1)) << serial;
  std::istringstream serial_lines(serial);
  for (std::string line; std::getline(serial_lines, line);) {
    if (line.empty() || line.front() != '$' || line.back() != '\r') continue;  // the first and last may be cut
    tZEL_N0183msg parsed;
    EXPECT_TRUE(parsed.Set_Message(line + "\n")) << line;
    EXPECT_EQ(line.substr(0, 3), "$ZQ") << line;
  }
}
