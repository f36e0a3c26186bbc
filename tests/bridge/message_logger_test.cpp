/*
 * Tests a message logger that keeps bus traffic as text lines in a ring of
 * tMessageLogger::n_buffers buffers (ten, by ClearEntriesTakesNumbersOneToTen), each capped near
 * max_buffer_size. The fixture gives each test a fresh temporary directory and a manual clock, so
 * timestamps and the pacing of value logging move only when a test advances the clock. Nothing is
 * logged until Configure runs; lines gather in the current buffer until Flush or a full buffer
 * rotates to the next, appending to a file only once SetFileName has named one. Clients take the
 * oldest unacknowledged buffer with GetEntries and drop it by number with ClearEntries, while
 * WriteAll copies the whole ring, oldest first, without clearing it.
 */
#include "bridge/side/message_logger.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "bridge/msglog_format.h"
#include "core/clock.h"
#include "n2k/device_list.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class MessageLogger : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the trailing XXXXXX in place, so the string must be writable; a null return
    // means no directory was made and the test stops there.
    std::string pattern = (fs::temp_directory_path() / "zel_logger_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // Resetting the store keeps a configuration loaded by one test from reaching later ones; the
    // directory goes with everything the logger wrote into it.
    ResetConfigurationStore();
    fs::remove_all(dir_);
  }

  static tN2kMsg Message(uint32_t pgn, uint8_t first_byte = 0) {
    tN2kMsg msg;
    // Priority 2, source 35, broadcast destination 255 and one data byte; first_byte lets tests
    // tell otherwise equal lines apart.
    msg.Init(2, pgn, 35, 255);
    msg.AddByte(first_byte);
    return msg;
  }
  static std::string Line(const tN2kMsg& msg) {
    char text[MaxASCIIMsgLen];
    const size_t len = MakeASCII(msg, text, sizeof text);
    // The expected form of one logged message line: MakeASCII's text followed by CRLF.
    return std::string(text, len) + "\r\n";
  }
  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline strips only the "\n", so each element keeps its "\r"; comparisons between two Lines
    // results and JSON parsing of the value part are unaffected.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Everything in the ring, oldest first.
  std::string All() {
    const std::string file = (dir_ / "all.log").string();
    // The ring is written to a file in the temporary directory and read back whole.
    log_.WriteAll(file);
    return Read(file);
  }
  static std::string Read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // One message line in each of `count` buffers; the last stays current.
  void FillBuffers(int count) {
    for (int i = 0; i < count; ++i) {
      log_.LogPGN(Message(127250, static_cast<uint8_t>(i)));
      // Flushing after every line but the last rotates to a fresh buffer, so count buffers hold
      // one line each.
      if (i + 1 < count) log_.Flush();
    }
  }
  // Value-line members of a JSON line "<ns> {...}".
  static nlohmann::json Document(const std::string& line) {
    // Skips the leading nanosecond timestamp and the blank after it.
    return nlohmann::json::parse(line.substr(line.find(' ') + 1));
  }

  // Declared before log_, so the manual clock is in place before the logger is built and outlives
  // it.
  zel::tScopedManualClock clock_;
  fs::path dir_;
  tMessageLogger log_;
};

TEST_F(MessageLogger, UnconfiguredLogsNothing) {
  log_.LogPGN(Message(127250));
  log_.LogDevice(35, 1, "m", "s", "v");
  log_.LogValue("x", 1);
  log_.ValueLoggingFlush();
  // Unconfigured, value logging is never due and no buffer gets a line.
  EXPECT_FALSE(log_.CheckValueLogging());
  EXPECT_EQ(All(), "");
}

TEST_F(MessageLogger, MessageLineIsMakeASCIIWithCRLF) {
  log_.Configure(0, false, false);
  const tN2kMsg msg = Message(130306, 0xAB);
  log_.LogPGN(msg);
  EXPECT_EQ(All(), Line(msg));
}

TEST_F(MessageLogger, ResolutionZeroPacesAtOneSecondButReportsZero) {
  struct tCase {
    int resolution;
    std::chrono::seconds pace;
  };
  // Zero and negative resolutions still pace value logging at one second, yet LogResolution
  // reports the number as configured; each case has its own logger, and its pacing counts from its
  // own Configure even though the shared clock keeps running.
  for (const tCase c : {tCase{0, 1s}, tCase{-3, 1s}, tCase{5, 5s}}) {
    tMessageLogger log;
    log.Configure(c.resolution, true, true);
    EXPECT_EQ(log.LogResolution(), c.resolution);
    // One millisecond short of the pace it is not due; at pace plus one millisecond it is, and a
    // second check at once is false because a true check restarts the interval.
    clock_.Advance(c.pace - 1ms);
    EXPECT_FALSE(log.CheckValueLogging()) << c.resolution;
    clock_.Advance(2ms);
    EXPECT_TRUE(log.CheckValueLogging()) << c.resolution;
    EXPECT_FALSE(log.CheckValueLogging()) << "restarts";
  }
}

TEST_F(MessageLogger, LogLevelFromConfiguration) {
  struct tCase {
    const char* level_xml;
    bool devices;
    bool values;
  };
  // Only lowercase "all" enables values and "devs" enables devices alone; the match is
  // case-sensitive, so "All", like a missing element, turns both off.
  const tCase cases[] = {{"<loglevel>all</loglevel>", true, true},
                         {"<loglevel>devs</loglevel>", true, false},
                         {"<loglevel>All</loglevel>", false, false},
                         {"", false, false}};
  const std::string file = (dir_ / "ZELConfig.xml").string();
  for (const tCase& c : cases) {
    // The resolution is written as "7s", and the logger reads it as 7.
    std::ofstream(file, std::ios::trunc) << "<ZEL><logging><bus><resolution>7s</resolution>" << c.level_xml
                                         << "</bus></logging></ZEL>";
    // Without dropping the cache, TryLoad could keep an earlier case's settings.
    DropConfigurationCache();
    ASSERT_TRUE(configuration.TryLoad(file.c_str()));
    tMessageLogger log;
    testing::internal::CaptureStdout();
    log.Configure("ZEL/logging/bus/resolution", "ZEL/logging/bus/loglevel");
    // std::to_string of a bool prints 1 or 0, so the message shows the parsed flags.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "N2K:  Configuring bus logging 7 : " + std::to_string(c.devices) + " : " + std::to_string(c.values) +
                  "\nN2K:  Value logging to bus logs configured to 7 seconds\n");
    EXPECT_EQ(log.LogResolution(), 7);
    log.LogDevice(35, 1, "m", "s", "v");
    // Eight seconds passes the 7-second resolution, so value logging is due exactly when values
    // are enabled.
    clock_.Advance(8s);
    EXPECT_EQ(log.CheckValueLogging(), c.values) << c.level_xml;
    const std::string all_file = (dir_ / "all.log").string();
    log.WriteAll(all_file);
    EXPECT_EQ(Lines(Read(all_file)).size(), c.devices ? 1U : 0U) << c.level_xml;
  }
}

TEST_F(MessageLogger, DeviceLineKeysAreText) {
  log_.Configure(1, true, false);
  // The manual clock does not move before LogDevice, so the line's leading number must equal this
  // system time in nanoseconds.
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(clock_.SystemNow().time_since_epoch());
  // 4000000000 is above the signed 32-bit range, and the lone 0xFF byte is not valid UTF-8; the
  // expected JSON has it replaced by U+FFFD.
  log_.LogDevice(35, 4000000000U, "Model \xFF", "1.2", "v3");
  const std::string line = All();
  ASSERT_TRUE(line.ends_with("\r\n"));
  EXPECT_EQ(line.substr(0, line.find(' ')), std::to_string(ns.count()));
  const nlohmann::json doc = Document(line);
  // Every member, numbers included, is a JSON string.
  EXPECT_EQ(doc, (nlohmann::json{{"source", "35"}, {"unique", "4000000000"}, {"modelid", "Model \xEF\xBF\xBD"},
                                 {"sw", "1.2"}, {"mv", "v3"}}));
}

TEST_F(MessageLogger, DeviceFromListUsesLow21BitsOfName) {
  log_.Configure(1, true, false);
  // The NAME carries 0x1234 above bit 21 and 0x1ABCDE in the low 21 bits; only the low part may
  // appear as "unique".
  tN2kDeviceList::tInternalDevice device(42, (uint64_t{0x1234} << 21) | 0x1ABCDE);
  std::strcpy(device.ProdI.N2kModelID, "Compass");
  std::strcpy(device.ProdI.N2kSwCode, "2.0");
  std::strcpy(device.ProdI.N2kModelVersion, "B");
  log_.LogDevice(device);
  EXPECT_EQ(Document(All()), (nlohmann::json{{"source", "42"}, {"unique", std::to_string(0x1ABCDE)},
                                             {"modelid", "Compass"}, {"sw", "2.0"}, {"mv", "B"}}));
}

TEST_F(MessageLogger, ValueLinesHoldAtMostOneHundredMembers) {
  log_.Configure(1, false, true);
  for (int i = 0; i < 250; ++i) {
    std::string name = "v";  // appended, not "v" + ...: GCC 12 at -O3 misreads that as an overlapping copy
    name += std::to_string(i);
    log_.LogValue(name, i);
  }
  log_.ValueLoggingFlush();
  // With nothing pending, a second flush must not add an empty line.
  log_.ValueLoggingFlush();  // nothing pending: no empty line
  const std::vector<std::string> lines = Lines(All());
  ASSERT_EQ(lines.size(), 3U);
  // 250 values split into lines of 100, 100 and 50 members, in logging order.
  const size_t expected[] = {100, 100, 50};
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(Document(lines[i]).size(), expected[i]);
  EXPECT_EQ(Document(lines[2])["v249"], 249);
}

TEST_F(MessageLogger, FullBufferWithoutFileRotatesAndWritesNothing) {
  log_.Configure(1, false, false);
  const tN2kMsg msg = Message(127250);
  const size_t line = Line(msg).size();
  // Ceiling division gives the fewest lines whose total reaches max_buffer_size; with a 1000-byte
  // cap and 60-byte lines, (1000 + 59) / 60 = 17 lines, 1020 bytes, so the next line opens buffer
  // 2.
  const size_t to_fill = (tMessageLogger::max_buffer_size + line - 1) / line;
  for (size_t i = 0; i < to_fill; ++i) log_.LogPGN(msg);
  log_.LogPGN(Message(127251));
  // LogSize is the byte count over all buffers divided by 1024, truncated.
  EXPECT_EQ(log_.LogSize(), static_cast<int>((to_fill + 1) * line / 1024));
  nlohmann::json first;
  log_.GetEntries(first);
  EXPECT_EQ(first["number"], 1);
  EXPECT_EQ(first["buffer"].get<std::string>().size(), to_fill * line);
  log_.ClearEntries(1);
  nlohmann::json second;
  log_.GetEntries(second);
  EXPECT_EQ(second["number"], 2);
  EXPECT_EQ(second["buffer"], Line(Message(127251)));
  // No file name was set, so rotation left the directory empty.
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(MessageLogger, ClearEntriesTakesNumbersOneToTen) {
  log_.Configure(1, false, false);
  // Ten buffers with one line each fill the whole ring.
  FillBuffers(tMessageLogger::n_buffers);
  const std::vector<std::string> full = Lines(All());
  ASSERT_EQ(full.size(), 10U);
  // Numbers outside 1 to 10 are ignored and change nothing.
  log_.ClearEntries(0);
  log_.ClearEntries(11);
  log_.ClearEntries(-1);
  EXPECT_EQ(Lines(All()), full);
  // Buffer 10 holds the newest line, which WriteAll's oldest-first order puts last.
  log_.ClearEntries(10);
  EXPECT_EQ(Lines(All()), std::vector<std::string>(full.begin(), full.end() - 1));
}

TEST_F(MessageLogger, WriteAllIsOldestFirstAndKeepsBuffers) {
  log_.Configure(1, false, false);
  std::string logged;
  for (int i = 0; i < 13; ++i) {
    const tN2kMsg msg = Message(127250, static_cast<uint8_t>(i));
    log_.LogPGN(msg);
    // Of 13 messages in ten buffers, messages 0 to 2 are overwritten, so only i from 3 to 12
    // should remain.
    if (i >= 13 - tMessageLogger::n_buffers) logged += Line(msg);  // older ones were overwritten
    if (i < 12) log_.Flush();
  }
  EXPECT_EQ(All(), logged);
  // A second WriteAll gives the same text, showing that writing does not clear the ring.
  EXPECT_EQ(All(), logged);
}

TEST_F(MessageLogger, WriteAllToUnopenableFileSaysSo) {
  log_.Configure(1, false, false);
  testing::internal::CaptureStdout();
  // The parent directory does not exist, so the open fails and the logger says so on stdout.
  log_.WriteAll((dir_ / "missing" / "x.log").string());
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "N2K:  Attempt writing all N2K buffers to file " + (dir_ / "missing" / "x.log").string() +
                "\nN2K:  Unable to open temporary log file\n");
}

TEST_F(MessageLogger, FetchAndAcknowledgeCycle) {
  log_.Configure(1, false, false);
  const tN2kMsg a = Message(127250, 1), b = Message(127250, 2);
  nlohmann::json entries;
  log_.GetEntries(entries);
  // With nothing logged, GetEntries yields an empty object.
  EXPECT_EQ(entries, nlohmann::json::object());
  log_.LogPGN(a);
  log_.GetEntries(entries);
  EXPECT_EQ(entries, (nlohmann::json{{"buffer", Line(a)}, {"number", 1}}));
  log_.LogPGN(b);  // goes on in the next buffer
  // Buffer 1 stays as handed out until this acknowledgement; only then does buffer 2 become the
  // one fetched.
  log_.ClearEntries(1);
  log_.GetEntries(entries);
  EXPECT_EQ(entries, (nlohmann::json{{"buffer", Line(b)}, {"number", 2}}));
  log_.ClearEntries(2);
  log_.GetEntries(entries);
  // Both buffers acknowledged: nothing is left to fetch or to write.
  EXPECT_TRUE(entries.empty());
  EXPECT_EQ(All(), "");
}

TEST_F(MessageLogger, UnacknowledgedFetchesRoundTheRingLoseNoLines) {
  log_.Configure(1, false, false);
  const tN2kMsg a = Message(127250, 1), b = Message(127250, 2);
  log_.LogPGN(a);
  nlohmann::json entries;
  // Fetching without acknowledging keeps returning buffer 1, however often it is asked.
  for (int i = 0; i < tMessageLogger::n_buffers; ++i) {
    log_.GetEntries(entries);
    ASSERT_EQ(entries["number"], 1) << i;
  }
  log_.LogPGN(b);  // after the tenth hand-out of buffer 1
  log_.ClearEntries(1);
  log_.GetEntries(entries);
  // b sits in buffer 2 and was not lost to the ten earlier hand-outs.
  EXPECT_EQ(entries["buffer"], Line(b));
}

TEST_F(MessageLogger, FlushAppendsToTheFile) {
  const fs::path file = dir_ / "N2Klogs" / "bus.log";
  fs::create_directories(file.parent_path());
  // The file already has content, so Flush must append rather than truncate.
  std::ofstream(file) << "before\r\n";
  log_.Configure(1, false, false);
  log_.SetFileName(file.string());
  const tN2kMsg a = Message(127250, 1), b = Message(127250, 2);
  log_.LogPGN(a);
  log_.Flush();
  log_.LogPGN(b);
  log_.Flush();
  EXPECT_EQ(Read(file), "before\r\n" + Line(a) + Line(b));
  // Writing to the file does not drop the lines from the ring.
  EXPECT_EQ(All(), Line(a) + Line(b));  // still there to fetch
}

TEST_F(MessageLogger, UnopenableFileIsReportedAndTheBufferStillRotates) {
  const std::string bad = (dir_ / "no_such_dir" / "bus.log").string();
  log_.Configure(1, false, false);
  log_.SetFileName(bad);
  const tN2kMsg a = Message(127250, 1), b = Message(127250, 2);
  log_.LogPGN(a);
  testing::internal::CaptureStdout();
  log_.Flush();
  // The failed open is reported once, with the path.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "N2K:  Error opening log file " + bad + "\n");
  log_.LogPGN(b);
  nlohmann::json entries;
  log_.GetEntries(entries);
  // Despite the failure, Flush rotated: a stays in buffer 1 and b went to buffer 2.
  EXPECT_EQ(entries, (nlohmann::json{{"buffer", Line(a)}, {"number", 1}}));
  log_.ClearEntries(1);
  log_.GetEntries(entries);
  EXPECT_EQ(entries, (nlohmann::json{{"buffer", Line(b)}, {"number", 2}}));
}

TEST_F(MessageLogger, ClearEmptiesEveryBuffer) {
  log_.Configure(1, false, false);
  FillBuffers(4);
  // Clear empties every buffer, so nothing is written and LogSize is 0.
  log_.Clear();
  EXPECT_EQ(All(), "");
  EXPECT_EQ(log_.LogSize(), 0);
}

}  // namespace

namespace {

// A drive that takes nothing until someone reads the other end of the pipe.
TEST_F(MessageLogger, AStalledDriveHoldsUpNeitherLoggingNorTheOtherCommands) {
  // Opening a FIFO with no reader for writing blocks until a reader appears.
  const fs::path fifo = dir_ / "N2Klogs" / "bus.log";
  fs::create_directories(fifo.parent_path());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  log_.Configure(1, false, false);
  log_.SetFileName(fifo.string());
  const tN2kMsg msg = Message(127250);
  const size_t line = Line(msg).size();
  const size_t to_fill = (tMessageLogger::max_buffer_size + line - 1) / line;
  // The buffer fills and goes to the writer; the writer's open of the pipe blocks.
  auto logging = std::async(std::launch::async, [&] {
    for (size_t i = 0; i < to_fill + 10; ++i) log_.LogPGN(msg);
    return log_.LogSize();
  });
  ASSERT_EQ(logging.wait_for(10s), std::future_status::ready) << "logging waited for the drive";
  // At least 1000 kilobytes stay counted in LogSize while the file write is pending.
  EXPECT_GE(logging.get(), 1000);
  nlohmann::json entries;
  // A client fetch must also return while the writer is blocked on the open.
  auto fetching = std::async(std::launch::async, [&] { log_.GetEntries(entries); });
  ASSERT_EQ(fetching.wait_for(10s), std::future_status::ready) << "the cloud fetch waited for the drive";
  // The drive comes back: the buffer arrives whole.
  std::ifstream reader(fifo, std::ios::binary);
  // Opening the reader releases the writer; reading to end of file yields exactly the to_fill
  // lines of the handed-off buffer.
  const std::string written((std::istreambuf_iterator<char>(reader)), {});
  EXPECT_EQ(written.size(), to_fill * line);
  // Runs before TearDown removes the directory the writer used.
  SyncLogFiles();
}

}  // namespace
