/*
 * Tests the text form of a bus message: MakeASCII writes a nanosecond timestamp, PGN, priority,
 * source, destination, a bracketed length and the payload as upper-case hex pairs in fixed-width
 * fields. ParseASCII reads such a line back into a tN2kMsg and a timestamp. The round-trip cases
 * cover extreme values for each field, and the refusal cases show that only a line that is exactly
 * one message, optionally ending in CRLF, is accepted, with the message left as it was otherwise.
 */
#include "bridge/msglog_format.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/clock.h"

TEST(MakeASCII, FieldsAlignedAndDataInUpperHex) {
  const zel::tScopedManualClock clock;
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(clock.SystemNow().time_since_epoch());
  tN2kMsg msg;
  msg.Init(2, 127250, 35, 255);
  msg.AddByte(0x0A);
  msg.AddByte(0xFF);
  char text[MaxASCIIMsgLen];
  const size_t len = MakeASCII(msg, text, sizeof text);
  // Fields are space-separated and right-aligned: PGN in six places, priority in two, source and
  // destination in three, the length in three inside brackets.
  EXPECT_EQ(std::string(text, len), std::to_string(ns.count()) + " 127250  2  35 255 [  2] 0A FF");
}

TEST(MakeASCII, FullPayloadFitsAndSmallBufferIsCut) {
  tN2kMsg msg;
  msg.Init(7, 126996, 1, 255);
  // A full payload of MaxDataLen bytes still fits in MaxASCIIMsgLen, so its last byte prints as
  // the final pair.
  for (int i = 0; i < tN2kMsg::MaxDataLen; ++i) msg.AddByte(static_cast<uint8_t>(i));
  char text[MaxASCIIMsgLen];
  const size_t len = MakeASCII(msg, text, sizeof text);
  EXPECT_EQ(std::string(text + len - 3), " DE");
  char small[40];
  // Forty characters hold far less than this line; the text is cut, the returned length stays
  // below the buffer size and a NUL ends it there.
  const size_t cut = MakeASCII(msg, small, sizeof small);
  EXPECT_LT(cut, sizeof small);
  EXPECT_EQ(small[cut], '\0');
}

TEST(ParseASCII, ReadsBackWhatMakeASCIIWrote) {
  const zel::tScopedManualClock clock;
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(clock.SystemNow().time_since_epoch());
  const struct {
    uint8_t priority;
    uint32_t pgn;
    uint8_t source, destination;
    int len;
  } cases[] = {{2, 127250, 35, 255, 8},
               {3, 129029, 0, 255, 43},
               {7, 126996, 255, 17, tN2kMsg::MaxDataLen},
               {6, 59904, 1, 0, 3},
               {0, 0x3FFFF, 254, 253, 1}};
  // Cases reach priority 0 and 7, source 0 and 255, destination 0, the largest PGN 0x3FFFF, and
  // payloads from one byte to MaxDataLen.
  for (const auto& c : cases) {
    tN2kMsg msg;
    msg.Init(c.priority, c.pgn, c.source, c.destination);
    // i * 37 + len, truncated to eight bits, makes each case's payload differ.
    for (int i = 0; i < c.len; ++i) msg.AddByte(static_cast<uint8_t>(i * 37 + c.len));
    char line[MaxASCIILineLen];
    const size_t len = MakeASCIILine(msg, line);
    tN2kMsg parsed;
    uint64_t time_ns = 0;
    // Every field and the timestamp must come back as MakeASCIILine wrote them.
    ASSERT_TRUE(ParseASCII(std::string_view(line, len), parsed, time_ns)) << std::string(line, len);
    EXPECT_EQ(time_ns, static_cast<uint64_t>(ns.count()));
    EXPECT_EQ(parsed.Priority, c.priority);
    EXPECT_EQ(parsed.PGN, c.pgn);
    EXPECT_EQ(parsed.Source, c.source);
    EXPECT_EQ(parsed.Destination, c.destination);
    ASSERT_EQ(parsed.DataLen, c.len);
    EXPECT_EQ(std::string(parsed.Data, parsed.Data + parsed.DataLen), std::string(msg.Data, msg.Data + c.len));
  }
}

TEST(ParseASCII, RefusesLinesThatAreNotExactlyAMessage) {
  const std::string good = "1700000000123456789 127250  2  35 255 [  2] 0A FF";
  tN2kMsg msg;
  uint64_t time_ns = 0;
  ASSERT_TRUE(ParseASCII(good, msg, time_ns));
  // A trailing CRLF is accepted, as in lines read from a log file.
  ASSERT_TRUE(ParseASCII(good + "\r\n", msg, time_ns));
  EXPECT_EQ(time_ns, 1700000000123456789u);
  // PGN 1 marks the message, so the final check can show that no refused line wrote to it.
  msg.Init(1, 1, 1);
  for (const std::string bad : {
           "",
           "1700000000123456789 127250  2  35 255 [  3] 0A FF",            // fewer bytes than said
           "1700000000123456789 127250  2  35 255 [  1] 0A FF",            // more bytes than said
           "1700000000123456789 127250  2  35 255 [  0]",                  // no data
           "1700000000123456789 127250  2  35 255 [224] 0A FF",            // longer than a message
           "1700000000123456789 127250  8  35 255 [  2] 0A FF",            // priority
           "1700000000123456789 127250  2 256 255 [  2] 0A FF",            // source
           "1700000000123456789 262144  2  35 255 [  2] 0A FF",            // PGN
           "1700000000123456789      0  2  35 255 [  2] 0A FF",            // no PGN
           "1700000000123456789 127250  2  35 255 [  2] 0A F",             // half a byte
           "1700000000123456789 127250  2  35 255 [  2] 0A FFF",           // three digits
           "1700000000123456789 127250  2  35 255 [  2] 0A GG",            // no hex
           "1700000000123456789 127250  2  35 255   2  0A FF",             // no brackets
           "1700000000123456789 127250  2  35 255 [  2]0A FF",             // no blank after the length
           "17000000001234567890123 127250  2  35 255 [  2] 0A FF",        // time beyond 64 bits
           "-1 127250  2  35 255 [  2] 0A FF",                             // negative time
           "1700000000123456789 {\"source\":\"3\",\"unique\":\"12345\"}",  // a device line of the bus log
           "08:30:15.250 R 09F80102 1A 2B",                                // ASCII RAW
       }) {
    // Each line breaks one rule of the format, so each must be refused.
    EXPECT_FALSE(ParseASCII(bad, msg, time_ns)) << bad;
  }
  EXPECT_EQ(msg.PGN, 1u);  // untouched by refused lines
}
