/*
 * Checks conversion between CAN frames and text lines. RAW_to_YD writes a time-stamped line with a
 * direction letter, an eight-digit hex id and the data bytes. YD_to_Frame parses a line without
 * the time stamp back into a frame, and tYDLineReader collects such lines from a stream, giving
 * one frame per call. A manual clock fixes the time stamp so it can be compared with
 * TimeStamp_Now_YD.
 */
#include "bridge/yd_format.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <string>
#include <vector>

#include "tests/support/fake_stream.h"
#include "core/clock.h"

namespace {

std::vector<uint8_t> Bytes(const tCAN_Frame& frame) { return {frame.data, frame.data + frame.len}; }

bool Parse(const std::string& line, tCAN_Frame& frame) { return YD_to_Frame(line.data(), line.size(), frame); }

// The milliseconds sit at characters 9 to 11 of the 'hh:mm:ss.mmm' time stamp.
int Millis(const std::string& line) { return std::stoi(line.substr(9, 3)); }

}  // namespace

TEST(RAWToYD, TimeDirectionIdAndUpperHexBytes) {
  zel::tScopedManualClock clock;
  const uint8_t data[] = {0x1A, 0x2B};
  char out[MaxYDLineLen];
  // true gives direction R and false gives T, as the second line shows.
  const std::string line(out, RAW_to_YD(0x09F80102, 2, data, true, out));
  ASSERT_EQ(line.size(), 12u + 19u);
  EXPECT_EQ(line.substr(0, 12), TimeStamp_Now_YD());
  for (size_t i : {0, 1, 3, 4, 6, 7, 9, 10, 11}) EXPECT_TRUE(std::isdigit(line[i])) << line;
  EXPECT_EQ(line[2], ':');
  EXPECT_EQ(line[5], ':');
  EXPECT_EQ(line[8], '.');
  EXPECT_EQ(line.substr(12), " R 09F80102 1A 2B\r\n");

  clock.Advance(std::chrono::milliseconds(1234));
  const std::string later(out, RAW_to_YD(0xABCDEF, 0, data, false, out));
  // 1234 ms later the millisecond field moves on by 234 and wraps, so 900 would become 134.
  EXPECT_EQ(Millis(later), (Millis(line) + 234) % 1000);
  EXPECT_EQ(later.substr(12), " T 00ABCDEF\r\n");
}

TEST(RAWToYD, EightBytesFillTheBufferAndMoreAreClamped) {
  const uint8_t data[10] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  char out[MaxYDLineLen + 8];
  // Ten bytes are given but only eight are written; the line then fills MaxYDLineLen less its
  // terminating NUL.
  const size_t len = RAW_to_YD(0x1FFFFFFF, 10, data, true, out);
  EXPECT_EQ(len, MaxYDLineLen - 1);
  EXPECT_EQ(out[len], '\0');
  EXPECT_EQ(std::string(out + 12, len - 12), " R 1FFFFFFF FF FF FF FF FF FF FF FF\r\n");
}

TEST(YDToFrame, AcceptedLines) {
  struct tCase {
    std::string line;
    uint32_t id;
    std::vector<uint8_t> data;
  };
  const tCase cases[] = {
      {"09F80102 1A 2B", 0x09F80102, {0x1A, 0x2B}},
      {"09f80102 1a 2b", 0x09F80102, {0x1A, 0x2B}},
      {"0DF80503  ", 0x0DF80503, {}},
      {"09F80102x1A2B  33", 0x09F80102, {0x1A, 0x2B, 0x33}},
      {"00000001 01 02 03 04 05 06 07 08", 1, {1, 2, 3, 4, 5, 6, 7, 8}},
  };
  // Accepted: lowercase hex, no payload, any single character after the id, bytes written together
  // or with several spaces, and eight bytes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    tCAN_Frame frame;
    ASSERT_TRUE(Parse(c.line, frame));
    EXPECT_EQ(frame.id, c.id);
    EXPECT_EQ(Bytes(frame), c.data);
  }
}

TEST(YDToFrame, RejectedLinesLeaveTheFrameAlone) {
  const std::string cases[] = {
      "09F80102 ",                           // 9 characters
      "09F8010G 1A",                         // non-hex id
      "09F80102 1G",                         // non-hex data
      "09F80102 1A 2",                       // lone trailing digit
      "00000001 01 02 03 04 05 06 07 08 09", // nine bytes
      "09F80102 1A\t2B",                     // only spaces separate
      "09F80102 1A" + std::string(90, ' '),  // too long
      "09F80102\xB0" "1A",                   // above 0x7F
  };
  for (const auto& line : cases) {
    SCOPED_TRACE(line);
    tCAN_Frame frame;
    // A known id shows that a failed parse writes nothing into the frame.
    frame.id = 0x55;
    EXPECT_FALSE(Parse(line, frame));
    EXPECT_EQ(frame.id, 0x55u);
  }
}

TEST(YDLineReader, ReadsOneLinePerCallAndIgnoresLF) {
  tFakeStream pipe;
  // The LF-only line between the two frames gives neither a frame nor a failed call of its own.
  pipe.Feed("09F80102 1A 2B\r\n\n0DF80503 01\r\n");
  tYDLineReader reader;
  tCAN_Frame frame;
  ASSERT_TRUE(reader.GetYDFrame(pipe, frame));
  EXPECT_EQ(frame.id, 0x09F80102u);
  EXPECT_EQ(Bytes(frame), (std::vector<uint8_t>{0x1A, 0x2B}));
  ASSERT_TRUE(reader.GetYDFrame(pipe, frame));
  EXPECT_EQ(frame.id, 0x0DF80503u);
  // Nothing is left in the stream, so no frame.
  EXPECT_FALSE(reader.GetYDFrame(pipe, frame));
}

TEST(YDLineReader, LineSplitAcrossCallsIsCompleted) {
  const std::string line = "09F80102 1A 2B\r\n";
  for (size_t cut = 1; cut < line.size() - 1; ++cut) {
    SCOPED_TRACE(cut);
    tFakeStream pipe;
    tYDLineReader reader;
    tCAN_Frame frame;
    pipe.Feed(line.substr(0, cut));
    // Each cut leaves the line unfinished; the reader keeps the part it has until the CR arrives.
    EXPECT_FALSE(reader.GetYDFrame(pipe, frame));
    pipe.Feed(line.substr(cut));
    ASSERT_TRUE(reader.GetYDFrame(pipe, frame));
    EXPECT_EQ(frame.id, 0x09F80102u);
    EXPECT_EQ(Bytes(frame), (std::vector<uint8_t>{0x1A, 0x2B}));
  }
}

TEST(YDLineReader, BadLinesAreSkippedToTheirCR) {
  const std::string bad[] = {"09F80102", "09F8\xC3\xA9" "0102 1A 2B", std::string(200, '0')};
  for (const auto& line : bad) {
    SCOPED_TRACE(line.size());
    tFakeStream pipe;
    pipe.Feed(line + "\r09F80102 1A\r");
    tYDLineReader reader;
    tCAN_Frame frame;
    // Each bad line (too short, non-ASCII bytes in the id, or too long) costs one false call. The
    // reader drops everything up to its CR, and the next call reads the good line.
    EXPECT_FALSE(reader.GetYDFrame(pipe, frame));
    ASSERT_TRUE(reader.GetYDFrame(pipe, frame));
    EXPECT_EQ(frame.id, 0x09F80102u);
    EXPECT_EQ(Bytes(frame), (std::vector<uint8_t>{0x1A}));
  }
}
