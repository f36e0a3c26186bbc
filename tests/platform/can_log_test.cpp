/*
 * Checks the candump text forms: a frame as hex id, '#', and hex data, and a log line as
 * "(seconds.fraction) ifname frame" with the time in microseconds. In the cases, up to three id
 * digits give a standard id, which must fit 0x7FF. Four to eight digits give an extended id with
 * bit 31 set, which must fit 29 bits and is formatted as eight digits. Parsing and formatting are
 * checked against each other, including a full round trip of a log line.
 */
#include "platform/can_log.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/can_port.h"

namespace {

struct tFrameCase {
  const char* text;
  uint32_t can_id;
  std::vector<uint8_t> data;
  const char* formatted;  // candump form
};

TEST(CanLog, FrameTextParsesAndFormats) {
  // Lowercase hex is accepted and formatted as uppercase. Dots between data bytes are accepted and
  // dropped when formatted. Standard ids are padded to three digits, so "1" becomes "001".
  const tFrameCase cases[] = {
      {"09F80102#1A2B", 0x89F80102, {0x1A, 0x2B}, "09F80102#1A2B"},
      {"09f80102#1a2b", 0x89F80102, {0x1A, 0x2B}, "09F80102#1A2B"},
      {"123#11.22.33", 0x123, {0x11, 0x22, 0x33}, "123#112233"},
      {"7FF#", 0x7FF, {}, "7FF#"},
      {"1#00", 0x001, {0x00}, "001#00"},
      {"1234#FF", 0x80001234, {0xFF}, "00001234#FF"},
      {"1FFFFFFF#0102030405060708", 0x9FFFFFFF, {1, 2, 3, 4, 5, 6, 7, 8}, "1FFFFFFF#0102030405060708"},
      {"00000000#", 0x80000000, {}, "00000000#"},
  };
  for (const tFrameCase& c : cases) {
    tCANFrame frame;
    ASSERT_TRUE(ParseCANFrameText(c.text, frame)) << c.text;
    EXPECT_EQ(frame.can_id, c.can_id) << c.text;
    ASSERT_EQ(frame.len, c.data.size()) << c.text;
    EXPECT_EQ(std::vector<uint8_t>(frame.data, frame.data + frame.len), c.data) << c.text;
    EXPECT_EQ(FormatCANFrameText(frame), c.formatted) << c.text;
  }
}

TEST(CanLog, FrameTextRejectsMalformed) {
  // Refused texts include an odd number of data digits, stray or doubled dots, non-hex characters,
  // a standard id over 0x7FF, an extended id over 29 bits, nine id digits, a remote-frame R, nine
  // data bytes, and surrounding spaces.
  const char* bad[] = {
      "",           "#11",        "123",          "123#1",         "123#112",       "123#11.",
      "123#.11",    "123#11..22", "123#GG",       "800#11",        "20000000#11",   "123456789#",
      "12X#11",     "123#R",      "123##011",     "123#0102030405060708090", " 123#11", "123#11 ",
  };
  for (const char* text : bad) {
    tCANFrame frame;
    // The value 42 is a sentinel: it shows a refused parse does not write into the frame.
    frame.can_id = 42;
    EXPECT_FALSE(ParseCANFrameText(text, frame)) << '"' << text << '"';
    EXPECT_EQ(frame.can_id, 42U) << "a refused text leaves the frame alone: " << text;
  }
}

// Formatting clamps to eight bytes, so length code 15 shows data bytes 0 to 7 only.
TEST(CanLog, FormatShowsAtMostEightBytes) {
  tCANFrame frame;
  frame.can_id = 0x89F80102;
  frame.len = 15;  // a bad length code from a peer
  for (uint8_t i = 0; i < 8; ++i) frame.data[i] = i;
  EXPECT_EQ(FormatCANFrameText(frame), "09F80102#0001020304050607");
}

struct tLineCase {
  const char* line;
  int64_t time_us;
  const char* ifname;
  uint32_t can_id;
  uint8_t len;
};

TEST(CanLog, LogLineParses) {
  // The fraction is cut to microseconds, so .123456789 gives 123456 and .5 gives 500000. A time
  // with no fraction, "(12)", gives 12000000. Extra spaces, tabs and a trailing carriage return
  // are allowed between and after the fields.
  const tLineCase cases[] = {
      {"(1700000000.123456) vcan0 09F80102#1A2B", 1700000000123456, "vcan0", 0x89F80102, 2},
      {"(1700000000.123456)  can1\t123#\r", 1700000000123456, "can1", 0x123, 0},
      {"(0.5) x 1#01", 500000, "x", 0x001, 1},
      {"(12) vcan1 1#", 12000000, "vcan1", 0x001, 0},
      {"(1.123456789) vcan0 1#", 1123456, "vcan0", 0x001, 0},
  };
  for (const tLineCase& c : cases) {
    tCANLogLine parsed;
    ASSERT_TRUE(ParseCANLogLine(c.line, parsed)) << c.line;
    EXPECT_EQ(parsed.time_us, c.time_us) << c.line;
    EXPECT_EQ(parsed.ifname, c.ifname) << c.line;
    EXPECT_EQ(parsed.frame.can_id, c.can_id) << c.line;
    EXPECT_EQ(parsed.frame.len, c.len) << c.line;
  }
}

TEST(CanLog, LogLineRejectsMalformed) {
  // Refused lines include a missing frame, a missing or unclosed parenthesis, an empty time, a
  // non-digit, an empty fraction, ten fraction digits, a negative time, a bad frame, and a
  // trailing token.
  const char* bad[] = {
      "",
      "(1700000000.123456) vcan0",
      "1700000000.123456 vcan0 123#11",
      "(1700000000.123456 vcan0 123#11",
      "() vcan0 123#11",
      "(17000a0000.1) vcan0 123#11",
      "(1.) vcan0 123#11",
      "(1.1234567890) vcan0 123#11",
      "(-1.5) vcan0 123#11",
      "(1700000000.123456) vcan0 123#1",
      "(1700000000.123456) vcan0 123#11 R",
  };
  for (const char* line : bad) {
    tCANLogLine parsed;
    EXPECT_FALSE(ParseCANLogLine(line, parsed)) << '"' << line << '"';
  }
}

TEST(CanLog, LogLineRoundTrips) {
  tCANFrame frame;
  ASSERT_TRUE(ParseCANFrameText("09F80102#1A2B", frame));
  // The microseconds are zero-padded to six digits, so 1700000000000001 becomes 1700000000.000001.
  const std::string line = FormatCANLogLine(1700000000000001, "vcan0", frame);
  EXPECT_EQ(line, "(1700000000.000001) vcan0 09F80102#1A2B");
  tCANLogLine parsed;
  ASSERT_TRUE(ParseCANLogLine(line, parsed));
  EXPECT_EQ(parsed.time_us, 1700000000000001);
  EXPECT_EQ(FormatCANLogLine(parsed.time_us, parsed.ifname, parsed.frame), line);
}

}  // namespace
