/*
 * Tests tRecording's loading of replay files and the REPLAY command built on it. Load_Replay
 * checks the file, searches for the first time stamp and fills a status of size, position and
 * time, printing each step. Get_Next_Time moves on to the next stamp. RecordingTime reads a single
 * token either as hh:mm:ss clock time or as nanoseconds since 1970, which also gives the day.
 * Command_REPLAY takes a letter and its argument (L to load, P to play at a speed, S to stop) and
 * replies with the status as JSON.
 */
#include "command/replay.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "command/commands.h"
#include "tests/support/temp_dir.h"

namespace {

// Appended, not "L" + path: GCC 12 at -O3 takes that for an overlapping copy (-Wrestrict).
std::string LoadParameter(const std::string& path) { return std::string("L").append(path); }

// ASCII RAW as the gateway's clients receive it: 31 bytes a line.
const std::string Ascii_Raw_Lines =
    "08:30:15.250 R 09F80102 1A 2B\r\n08:30:15.300 R 09F80102 1A 2C\r\n08:30:15.350 R 09F80102 1A 2D\r\n"
    "08:30:15.400 R 09F80102 1A 2E\r\n";

class RecordingTest : public testing::Test {
 protected:
  // Load_Replay on a fresh recording, with the console kept.
  nlohmann::json LoadReplay(const std::string& path) {
    testing::internal::CaptureStdout();
    // Seeded with a string to show that Load_Replay replaces the status even when loading fails.
    nlohmann::json status = "untouched";
    loaded_ = recording_.Load_Replay(path, status);
    console_ = testing::internal::GetCapturedStdout();
    return status;
  }

  tTempDir dir_;
  tRecording recording_;
  bool loaded_ = false;
  std::string console_;
};

}  // namespace

TEST_F(RecordingTest, FirstTimeStampGivesTheStatus) {
  dir_.Write("raw.log", Ascii_Raw_Lines);
  const nlohmann::json status = LoadReplay(dir_.File("raw.log"));
  EXPECT_TRUE(loaded_);
  // 8 * 3600 + 30 * 60 + 15.25 = 30615.25 seconds into the day.
  EXPECT_DOUBLE_EQ(recording_.timestamp, 30615.25);
  EXPECT_EQ(recording_.logfile_position, 0);
  EXPECT_EQ(status, nlohmann::json({{"size", Ascii_Raw_Lines.size()}, {"position", 0}, {"time", "08:30:15.250"}}));
  EXPECT_EQ(console_, "N2K:  Loading replay file at " + dir_.File("raw.log") +
                          "\nN2K:  Replay - next timestamp is 08:30:15.250  8 30 15.250 = 30615.250\n"
                          "N2K:  Replay position is 0\n");

  // The next one: "R", "09F80102" and the data are no time stamps. Its
  // position is where the search for its token started, before the line end.
  EXPECT_TRUE(recording_.Get_Next_Time());
  EXPECT_NEAR(recording_.timestamp, 30615.3, 1e-3);
  // The first line has 29 characters before its CR, so 29 is its line end.
  EXPECT_EQ(recording_.logfile_position, 29);
}

TEST_F(RecordingTest, BusLogTimeIsItsTimeOfDayInUTC) {
  // A device line first, as a bus log with devices logged may start.
  const std::string log =
      "1700000000123456789 {\"source\":\"3\",\"unique\":\"1\",\"modelid\":\"x\",\"sw\":\"1\",\"mv\":\"1\"}\r\n"
      "1700000000200000000 127250  2   3 255 [  8] 00 10 20 30 40 50 60 70\r\n";
  dir_.Write("bus.log", log);
  const nlohmann::json status = LoadReplay(dir_.File("bus.log"));
  EXPECT_TRUE(loaded_);
  // 1700000000 s is 19675 days plus 80000 s, and 80000 s is 22:13:20. The device line's stamp
  // comes first, so it gives the time.
  EXPECT_NEAR(recording_.timestamp, 22 * 3600 + 13 * 60 + 20.123456789, 1e-6);  // 2023-11-14 22:13:20 UTC
  EXPECT_EQ(recording_.current_day, 19675);
  EXPECT_EQ(status.value("time", ""), "22:13:20.123");
  // size counts the whole file, device line included.
  EXPECT_EQ(status.value("size", 0), static_cast<int>(log.size()));
}

TEST_F(RecordingTest, NothingToReplayGivesAnEmptyStatus) {
  std::filesystem::create_directory(dir_.File("folder"));
  std::string no_stamps;
  while (no_stamps.size() < 300) no_stamps += "no time here 12:34 1:2:3 00:00:00.000 R 09F80102 1A\n";
  dir_.Write("no_stamps.log", no_stamps);
  dir_.Write("small.log", Ascii_Raw_Lines.substr(0, 100));
  std::string binary(2'500'000, '\0');  // no blank in 2.5 MB: one token
  // A 0xFF every 251 bytes and values 1 to 7 elsewhere, so no blank or line end splits the data.
  for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i % 251 == 0 ? 0xFF : i % 7 + 1);
  dir_.Write("binary.log", binary);
  dir_.Touch("huge.log");
  // 2^31 bytes, one more than the largest size allowed.
  std::filesystem::resize_file(dir_.File("huge.log"), uintmax_t{1} << 31);  // sparse: takes no room
  const struct {
    const char* name;
    const char* told;
  } cases[] = {
      {"missing.log", "N2K:  Unable to load recording "},
      {"folder", "N2K:  Unable to load recording "},
      {"", "N2K:  Unable to load recording "},
      {"no_stamps.log", "N2K:  Replay - end of file reached\n"},
      {"small.log", "N2K:  Replay - end of file reached\n"},  // 100 bytes: not read
      {"binary.log", "N2K:  Replay - no time stamp in 1048576 bytes\n"},
      {"huge.log", "N2K:  Recording of 2147483648 bytes is larger than a replay can take (2147483647)\n"},
  };
  // Every failure leaves an empty object as status and ends with the same closing line, after a
  // reason specific to the case.
  for (const auto& c : cases) {
    const std::string path = *c.name ? dir_.File(c.name) : "";
    const nlohmann::json status = LoadReplay(path);
    EXPECT_FALSE(loaded_) << c.name;
    EXPECT_EQ(status, nlohmann::json::object()) << c.name;
    EXPECT_NE(console_.find(c.told), std::string::npos) << c.name << ": " << console_;
    EXPECT_TRUE(console_.ends_with("N2K:  Unable to load replay file\n")) << c.name << ": " << console_;
  }
  // One byte more and it is read.
  dir_.Write("small.log", Ascii_Raw_Lines.substr(0, 101));
  // A 101-byte file is read while a 100-byte one is refused, so a file must be larger than 100
  // bytes.
  EXPECT_EQ(LoadReplay(dir_.File("small.log")).value("time", ""), "08:30:15.250");
}

TEST_F(RecordingTest, AbsurdSecondsShowAsTheLongestTime) {
  dir_.Write("absurd.log", "00:00:1e30 R 09F80102 1A 2B\r\n" + Ascii_Raw_Lines);
  // Seconds too large to show are shown as the largest time the format can hold.
  EXPECT_EQ(LoadReplay(dir_.File("absurd.log")).value("time", ""), "99:59:59.999");
}

// Clock time gives day -1, non-numbers in it read as zero, and nan or inf seconds are dropped. In
// the digit form, 15 digits are too few while 16 are enough, the value must fit 64 bits, and a
// stray letter makes it no time stamp; neither is a bare hh:mm.
TEST(RecordingTime, BothFormsAndWhatIsNeither) {
  const struct {
    const char* token;
    double of_day;  // -1: no time stamp
    int day;
  } cases[] = {
      {"08:30:15.250", 30615.25, -1},
      {"23:59:59.999", 86399.999, -1},
      {"ab:cd:ef", 0, -1},  // the form, read leniently
      {"08:30:nan", 30600, -1},
      {"08:30:inf", 30600, -1},
      {"1700000000123456789", 80000.123456789, 19675},
      {"0000000000000000", 0, 0},
      {"99999999999999999999", -1, 0},  // beyond 64 bits
      {"170000000012345678x", -1, 0},
      {"123456789012345", -1, 0},  // too few digits for nanoseconds since 1970
      {"08:30", -1, 0},
      {"09F80102", -1, 0},
  };
  for (const auto& c : cases) {
    const auto time = RecordingTime(c.token);
    if (c.of_day < 0) {
      EXPECT_FALSE(time.has_value()) << c.token;
      continue;
    }
    ASSERT_TRUE(time.has_value()) << c.token;
    EXPECT_NEAR(time->OfDay(), c.of_day, 1e-6) << c.token;
    EXPECT_EQ(time->day, c.day) << c.token;
  }
}

// The command as the front end sends it.
TEST(ReplayCommand, LoadPlayStopAndRefusals) {
  tTempDir dir;
  dir.Write("raw.log", Ascii_Raw_Lines);
  // Runs the command, acknowledges with its result and returns the reply bytes.
  const auto run = [](const std::string& parameter, std::string* console = nullptr) {
    tReply reply;
    testing::internal::CaptureStdout();
    reply.Acknowledge(Command_REPLAY(parameter, reply));
    const std::string out = testing::internal::GetCapturedStdout();
    if (console) *console = out;
    return reply.Bytes();
  };
  std::string console;
  // A missing file is still acknowledged, with an empty status.
  EXPECT_EQ(run(LoadParameter(dir.File("missing.log"))), "!!!!!J{}\n!!!!!T\n");
  // Play needs a recording with time stamps to be loaded.
  EXPECT_EQ(run("P", &console), "!!!!!F\n");
  EXPECT_EQ(console, "N2K:  Replay - no recording with time stamps loaded\n");

  // 124 bytes is four lines of 31 bytes.
  const std::string status = R"({"position":0,"size":124,"time":"08:30:15.250"})";
  EXPECT_EQ(run(LoadParameter(dir.File("raw.log"))), "!!!!!J" + status + "\n!!!!!T\n");
  EXPECT_EQ(run("P4", &console), "!!!!!J" + status + "\n!!!!!T\n");
  EXPECT_EQ(console, "N2K:  Replay started: " + dir.File("raw.log") + " at 4x\n");
  // PX changes the speed of the replay that is playing and keeps the same status.
  EXPECT_EQ(run("PX", &console), "!!!!!J" + status + "\n!!!!!T\n");
  EXPECT_EQ(console, "N2K:  Replay speed now full speed\n");
  // Zero, values outside 0.1 to 100, trailing text, words and a blank are all refused with the
  // same message.
  for (const char* refused : {"P0", "P0.05", "P101", "P-1", "P4x", "Pfast", "P 4"}) {
    EXPECT_EQ(run(refused, &console), "!!!!!F\n") << refused;
    EXPECT_TRUE(console.starts_with("N2K:  Replay speed must be from 0.1 to 100, or X: ")) << refused;
  }
  // Loading stops the replay that plays.
  EXPECT_EQ(run(LoadParameter(dir.File("raw.log")), &console), "!!!!!J" + status + "\n!!!!!T\n");
  EXPECT_TRUE(console.starts_with("N2K:  Replay stopped - 0 messages played, 0 lines skipped\n")) << console;
  EXPECT_EQ(run("P0.5"), "!!!!!J" + status + "\n!!!!!T\n");
  EXPECT_EQ(run("S", &console), "!!!!!T\n");
  EXPECT_EQ(console, "N2K:  Replay stopped - 0 messages played, 0 lines skipped\n");
  // Stopping when nothing plays still succeeds but prints nothing.
  EXPECT_EQ(run("S", &console), "!!!!!T\n");
  EXPECT_EQ(console, "");
  // An empty parameter, a lower-case letter, X alone and an unknown letter are all refused.
  for (const char* refused : {"", "l", "X", "Q/tmp"}) EXPECT_EQ(run(refused), "!!!!!F\n") << refused;
}
