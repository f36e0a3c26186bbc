// Golden files of the NMEA 2000 to NMEA 0183 direction, with every pair of
// the sample configuration (those it leaves in comments too):
// - each recording tests/data/n2k_to_n0183/<name>.candump (zelcan dump of
//   simulated devices) goes frame by frame, at its own time stamps, through a
//   listening node of the stack into the outbound converter; what an NMEA
//   0183 client receives must read as in <name>.chk;
// - each captured NMEA 0183 log of tests/data/nmea0183 goes through the
//   inbound converter, and what the gateway writes back from the messages it
//   made must read as in roundtrip-<device>.chk: real devices' quirks on the
//   way out.
// With ZEL_REGEN_N0183_OUT_GOLDEN=1 the tests write the goldens instead
// (scripts/regen_n0183_out_golden.sh); a changed golden is explained in the
// commit that changes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/clock.h"
#include "n0183/n0183_to_n2k.h"
#include "n0183/n2k_to_n0183.h"
#include "n2k/socketcan_node.h"
#include "platform/can_log.h"
#include "tests/n0183/converter_state.h"
#include "tests/n0183/golden_file.h"
#include "tests/n0183/n0183_out_client.h"
#include "tests/support/fake_can_port.h"

namespace fs = std::filesystem;

namespace {

const fs::path Out_Dir = fs::path(ZEL_TEST_DATA_DIR) / "n2k_to_n0183";
const fs::path Log_Dir = fs::path(ZEL_TEST_DATA_DIR) / "nmea0183";
constexpr char Regen[] = "ZEL_REGEN_N0183_OUT_GOLDEN";
constexpr char Script[] = "scripts/regen_n0183_out_golden.sh";
constexpr char Round_Trip_Prefix[] = "roundtrip-";
constexpr uint8_t Golden_Source = 10;  // the secondary node's address during a run
constexpr auto Line_Interval = std::chrono::milliseconds(100);

std::vector<fs::path> Recordings() { return golden::Files(Out_Dir, ".candump"); }
std::vector<fs::path> Logs() { return golden::Files(Log_Dir, ".log"); }

// What the client received, each line led by the number of the input line
// that made it; every sentence must parse with its checksum.
void Take(n0183_test::tN0183OutClient& client, int line, std::string& out, int& count) {
  for (const std::string& sentence : client.Lines()) {
    tZEL_N0183msg parsed;
    EXPECT_TRUE(parsed.Set_Message(sentence + "\r\n")) << "line " << line << ": " << sentence;
    out += 'L';
    out += std::to_string(line);
    out += ' ';
    out += sentence;
    out += '\n';
    ++count;
  }
}

// A listening node of the stack on a port that gives the recorded frames:
// fast packets are put together as the gateway's nodes do.
class tRecordingNode {
 public:
  explicit tRecordingNode(std::function<void(const tN2kMsg&)> handler) {
    auto port = std::make_unique<tFakeCANPort>();
    port_ = port.get();
    node_.SocketCAN.SetPort(std::move(port));
    node_.SetMode(N2km_ListenOnly);
    node_.SetMsgHandler(std::move(handler));
    EXPECT_TRUE(node_.Open());
  }
  // Every message the frame completes reaches the handler before this returns.
  void Feed(const tCANFrame& frame) {
    tFakeFrame fake;
    fake.id = frame.can_id & 0x1FFFFFFF;
    fake.len = frame.len;
    std::copy_n(frame.data, std::min<size_t>(frame.len, fake.data.size()), fake.data.begin());
    port_->Queue(fake);
    while (port_->Unread() > 0) node_.ParseMessages();
  }

 private:
  tNMEA2000_SocketCAN node_;
  tFakeCANPort* port_;
};

std::string ConvertRecording(const fs::path& recording) {
  const golden::tConverterState state({{}, golden::SamplePairs().out}, Golden_Source);
  zel::tScopedManualClock clock;
  n0183_test::tN0183OutClient client;
  std::string out;
  int line_number = 0, frames = 0, messages = 0, sentences = 0;
  tRecordingNode node([&](const tN2kMsg& msg) {
    ++messages;
    Handle_PGN_for_NMEA0183_Gateway(msg);
    Take(client, line_number, out, sentences);
  });
  std::istringstream lines(golden::Slurp(recording));
  int64_t last_us = 0;
  testing::internal::CaptureStdout();  // a line for each new sentence type
  for (std::string line; std::getline(lines, line);) {
    ++line_number;
    tCANLogLine parsed;
    if (line.empty() || line.front() == '#') continue;
    if (!ParseCANLogLine(line, parsed)) {
      ADD_FAILURE() << recording.filename().string() << " line " << line_number << " is no candump line: " << line;
      continue;
    }
    if (frames++ > 0 && parsed.time_us > last_us) clock.Advance(std::chrono::microseconds(parsed.time_us - last_us));
    last_us = parsed.time_us;
    node.Feed(parsed.frame);
  }
  testing::internal::GetCapturedStdout();
  return "# " + recording.filename().string() + " through the outbound converter (" + Script + ")\n" + "# frames " +
         std::to_string(frames) + ", messages " + std::to_string(messages) + ", sentences " +
         std::to_string(sentences) + "\n" + out;
}

// The log through both converters, as a client's sentences go when the
// configuration pairs both ways.
std::string ConvertRoundTrip(const fs::path& log) {
  const golden::tConverterState state(golden::SamplePairs(), Golden_Source);
  zel::tScopedManualClock clock;
  n0183_test::tN0183OutClient client;
  std::string out;
  int sentences = 0;
  testing::internal::CaptureStdout();  // a line for each new sentence type
  const golden::tLogCounts counts = golden::FeedLog(log, clock, Line_Interval, [&](int line, tZEL_N0183msg& msg) {
    Handle_NMEA0183Msg(msg, N0183_from_serial);
    Take(client, line, out, sentences);
  });
  testing::internal::GetCapturedStdout();
  return "# " + log.filename().string() + " through the inbound and the outbound converter (" + Script + ")\n" +
         "# lines " + std::to_string(counts.sentences) + ", not accepted " + std::to_string(counts.refused) +
         ", sentences out " + std::to_string(sentences) + "\n" + out;
}

fs::path GoldenOf(const fs::path& input) {
  if (input.extension() == ".log") return Out_Dir / (Round_Trip_Prefix + input.stem().string() + ".chk");
  fs::path golden = input;
  return golden.replace_extension(".chk");
}

class N2kToN0183Golden : public testing::TestWithParam<fs::path> {};
class N0183RoundTripGolden : public testing::TestWithParam<fs::path> {};

}  // namespace

TEST_P(N2kToN0183Golden, SentencesAsRecorded) {
  golden::Check(GoldenOf(GetParam()), ConvertRecording(GetParam()), Regen, Script);
}

TEST_P(N0183RoundTripGolden, SentencesBackAsRecorded) {
  golden::Check(GoldenOf(GetParam()), ConvertRoundTrip(GetParam()), Regen, Script);
}

INSTANTIATE_TEST_SUITE_P(Recordings, N2kToN0183Golden, testing::ValuesIn(Recordings()), golden::CaseName);
INSTANTIATE_TEST_SUITE_P(Logs, N0183RoundTripGolden, testing::ValuesIn(Logs()), golden::CaseName);

// An input without its golden, or a golden whose input is gone, would pass unseen.
TEST(N2kToN0183GoldenFiles, EveryInputHasItsGoldenAndNoGoldenIsLeftOver) {
  std::vector<fs::path> inputs = Recordings();
  ASSERT_GE(inputs.size(), 2u) << Out_Dir;
  for (const fs::path& log : Logs()) inputs.push_back(log);
  std::vector<fs::path> goldens;
  for (const fs::path& input : inputs) {
    goldens.push_back(GoldenOf(input));
    EXPECT_TRUE(fs::exists(goldens.back())) << input;
  }
  for (const fs::path& file : golden::Files(Out_Dir, ".chk")) {
    EXPECT_NE(std::find(goldens.begin(), goldens.end(), file), goldens.end()) << file << " has no input";
  }
}
