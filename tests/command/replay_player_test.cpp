/*
 * Tests tReplayPlayer, which plays a loaded tRecording a bounded number of lines per Pass and
 * hands each message to the callback given at construction. The fixture writes a recording to a
 * temporary file, loads it, and drives time through a manual clock, so each Pass sees exactly the
 * time advanced since the last one. Play must succeed before Pass sends anything. Stop, or
 * reaching the end of the file, ends playing and prints the counts of messages played and lines
 * skipped.
 */
#include "command/replay_player.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/utils.h"
#include "n2k/can_id.h"
#include "tests/support/temp_dir.h"

using namespace std::chrono_literals;

namespace {

// "hh:mm:ss.sss D IIIIIIII XX XX ..." CR LF
std::string RawLine(const std::string& time, char direction, uint32_t id, const std::vector<uint8_t>& data) {
  // The identifier is written as eight hex digits and each data byte as two.
  std::string line = time + " " + direction + " " + Make4ByteHex(id);
  for (const uint8_t byte : data) {
    line += ' ';
    line += Make1ByteHex(byte);
  }
  return line + "\r\n";
}

class ReplayPlayerTest : public testing::Test {
 protected:
  // Loads the text as a recording (console kept out of the test's output).
  void Load(const std::string& text) {
    dir_.Write("recording.log", text);
    testing::internal::CaptureStdout();
    loaded_ = recording_.Load(dir_.File("recording.log"));
    testing::internal::GetCapturedStdout();
  }
  // One loop pass; its console is kept.
  void Pass() {
    testing::internal::CaptureStdout();
    player_.Pass();
    console_ += testing::internal::GetCapturedStdout();
  }

  // Declared first, so the manual clock is in place before the player is constructed.
  zel::tScopedManualClock clock_;
  tTempDir dir_;
  tRecording recording_;
  bool loaded_ = false;
  std::vector<tN2kMsg> played_;
  // Collects every message played, in order.
  tReplayPlayer player_{[this](const tN2kMsg& msg) { played_.push_back(msg); }};
  std::string console_;
};

// Priority 2, PGN 127250, source 3 and destination 255, matching how the expected table below
// reads them back.
constexpr uint32_t Heading_Id = n2k::EncodeCANId(2, 127250, 3, 255);

}  // namespace

TEST_F(ReplayPlayerTest, WaitsTheRecordedGapsOverTheSpeedAndNeverLong) {
  Load(RawLine("23:59:59.000", 'R', Heading_Id, {1, 0, 0, 0, 0, 0, 0, 0}) +
       RawLine("23:59:59.500", 'R', Heading_Id, {2, 0, 0, 0, 0, 0, 0, 0}) +
       RawLine("00:00:00.500", 'R', Heading_Id, {3, 0, 0, 0, 0, 0, 0, 0}) +  // past midnight: 1 s later
       RawLine("03:00:00.000", 'R', Heading_Id, {4, 0, 0, 0, 0, 0, 0, 0}) +  // three hours later
       RawLine("02:00:00.000", 'R', Heading_Id, {5, 0, 0, 0, 0, 0, 0, 0}));  // back an hour
  ASSERT_TRUE(loaded_);
  testing::internal::CaptureStdout();
  // Speed 2 halves every recorded gap.
  ASSERT_TRUE(player_.Play(recording_, 2));
  testing::internal::GetCapturedStdout();
  const struct {
    std::chrono::milliseconds advance;
    size_t played;
  } steps[] = {
      {0ms, 1},    {249ms, 1}, {1ms, 2},  // 0.5 s at twice the pace
      {499ms, 2},  {1ms, 3},              // across midnight
      {4999ms, 3}, {1ms, 5},              // three hours are at most 5 s; the step back is none
  };
  // The first message plays at once. The 0.5 s gap becomes 250 ms and the 1 s across midnight
  // becomes 500 ms. Three hours wait only 5 s, and the step back an hour gives no wait, so the
  // fifth message plays in the same pass as the fourth.
  for (const auto& step : steps) {
    clock_.Advance(step.advance);
    Pass();
    EXPECT_EQ(played_.size(), step.played) << "after " << step.advance.count() << " ms more";
  }
  for (size_t i = 0; i < played_.size(); ++i) EXPECT_EQ(played_[i].Data[0], i + 1);
  // 7200 s is 02:00:00, the time of the last line.
  EXPECT_NEAR(recording_.current_time, 7200, 1e-3);
  EXPECT_FALSE(player_.Playing());  // the end of the file came in the last pass
  EXPECT_EQ(console_, "N2K:  Replay - end of file reached\nN2K:  Replay ended - 5 messages played, 0 lines skipped\n");
}

TEST_F(ReplayPlayerTest, BusLogLinesAndFramesBecomeMessagesTheRestIsSkipped) {
  // A position message (43 bytes) in seven fast-packet frames, with a
  // heading frame of another device between them.
  std::vector<uint8_t> position(43);
  for (size_t i = 0; i < position.size(); ++i) position[i] = static_cast<uint8_t>(0x80 + i);
  const uint32_t position_id = n2k::EncodeCANId(3, 129029, 5, 255);
  // 2 << 5 is 64: the sequence counter sits in the top three bits and the frame number in the low
  // five.
  constexpr uint8_t Sequence = 2 << 5;
  // The first frame carries the sequence byte, the total length 43 and six data bytes.
  std::string frames =
      RawLine("10:00:00.000", 'R', position_id,
              {Sequence, 43, position[0], position[1], position[2], position[3], position[4], position[5]});
  for (uint8_t frame = 1; frame < 7; ++frame) {
    std::vector<uint8_t> data{static_cast<uint8_t>(Sequence | frame)};
    // Later frames carry seven bytes each, so frames 1 to 6 cover bytes 6 to 47. The last frame's
    // five slots past byte 42 are padded with 0xFF.
    for (size_t i = 6 + (frame - 1) * 7u; i < 6 + frame * 7u; ++i) data.push_back(i < 43 ? position[i] : 0xFF);
    // The recorder's own frames (" T ") were on the bus too.
    frames += RawLine("10:00:00.001", frame == 3 ? 'T' : 'R', position_id, data);
    // A single-frame heading lands between frames 2 and 3, and it is played before the position
    // message completes.
    if (frame == 2) frames += RawLine("10:00:00.001", 'R', Heading_Id, {9, 8, 7, 6, 5, 4, 3, 2});
  }
  // Four lines are skipped: the device line, "garbage", and the 1500-byte line, which is read as
  // two pieces. The bus log lines give messages with the priority, source and destination written
  // in them.
  Load(
      "1700000000100000000 {\"source\":\"3\",\"unique\":\"1\",\"modelid\":\"x\",\"sw\":\"1\",\"mv\":\"1\"}\r\n"
      "1700000000200000000 126992  3  17 255 [  8] FF 01 02 03 04 05 06 07\r\n"
      "garbage\r\n" +
      std::string(1500, 'A') + "\n" +  // an over-long line, skipped in two pieces
      frames + "1700000000300000000  60928  6  17 255 [  8] 0A 0B 0C 0D 0E 0F 10 11\n");
  ASSERT_TRUE(loaded_);
  testing::internal::CaptureStdout();
  ASSERT_TRUE(player_.Play(recording_, tReplayPlayer::Fastest));
  testing::internal::GetCapturedStdout();
  // Even at Fastest a pass reads a bounded number of lines; three passes are enough for this file.
  for (int pass = 0; pass < 3 && player_.Playing(); ++pass) Pass();
  EXPECT_FALSE(player_.Playing());

  const struct {
    uint32_t pgn;
    uint8_t priority, source, destination;
    std::vector<uint8_t> data;
  } expected[] = {
      {126992, 3, 17, 255, {0xFF, 1, 2, 3, 4, 5, 6, 7}},
      {127250, 2, 3, 255, {9, 8, 7, 6, 5, 4, 3, 2}},
      {129029, 3, 5, 255, position},
      {60928, 6, 17, 255, {0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11}},
  };
  ASSERT_EQ(played_.size(), std::size(expected));
  for (size_t i = 0; i < played_.size(); ++i) {
    const tN2kMsg& msg = played_[i];
    EXPECT_EQ(msg.PGN, expected[i].pgn);
    EXPECT_EQ(msg.Priority, expected[i].priority) << msg.PGN;
    EXPECT_EQ(msg.Source, expected[i].source) << msg.PGN;
    EXPECT_EQ(msg.Destination, expected[i].destination) << msg.PGN;
    EXPECT_EQ(std::vector<uint8_t>(msg.Data, msg.Data + msg.DataLen), expected[i].data) << msg.PGN;
  }
  EXPECT_EQ(console_, "N2K:  Replay - end of file reached\nN2K:  Replay ended - 4 messages played, 4 lines skipped\n");
}

TEST_F(ReplayPlayerTest, APassSendsABoundedShareAndStopEndsIt) {
  const std::string skipped = "skipped\r\n";
  const std::string heading = RawLine("10:00:00.000", 'R', Heading_Id, {1, 2, 3, 4, 5, 6, 7, 8});
  std::string lines;
  // Starts with a skipped line and alternates, 3 * Max_Lines_Per_Pass lines in all.
  for (int i = 0; i < 3 * tReplayPlayer::Max_Lines_Per_Pass; ++i) lines += i % 2 ? heading : skipped;
  Load(lines);
  ASSERT_TRUE(loaded_);
  testing::internal::CaptureStdout();
  ASSERT_TRUE(player_.Play(recording_, tReplayPlayer::Max_Speed));
  testing::internal::GetCapturedStdout();
  Pass();
  // At Max_Speed the pass still stops after Max_Lines_Per_Pass lines, half of them headings.
  EXPECT_EQ(played_.size(), tReplayPlayer::Max_Lines_Per_Pass / 2u);  // lines read, skipped ones included
  nlohmann::json status;
  recording_.GetStatus(status);
  // Where the last line read starts.
  EXPECT_EQ(status.value("position", size_t{0}), 32 * skipped.size() + 31 * heading.size());
  testing::internal::CaptureStdout();
  player_.Stop();
  // The counts show the pass read 64 lines, 32 of each kind.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "N2K:  Replay stopped - 32 messages played, 32 lines skipped\n");
  // After Stop, a pass plays nothing more.
  Pass();
  EXPECT_EQ(played_.size(), 32u);
}
