// NMEA 0183 into the real gateway: sentences on its serial port (a
// pseudo-terminal the test holds the other end of) and from clients of its
// NMEA 0183 port, read back as converted messages from the message-log
// stream; the echo rules, the listener switch and the gateway's own talker.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "command/interprocess_client.h"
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
    pollfd readable{master_, POLLIN, 0};
    while (written.find(text) == std::string::npos) {
      if (::poll(&readable, 1, static_cast<int>(timeout.count())) <= 0) return false;
      char buffer[512];
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) return false;
      written.append(buffer, static_cast<size_t>(n));
    }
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
