/*
 * Tests the Actisense serial framing in both directions using in-memory fake streams.
 * SendInActisenseFormat writes DLE STX, the command and length, the message fields, the data with
 * every 0x10 byte doubled, a checksum and DLE ETX. tActisenseReader takes such bytes back into a
 * tN2kMsg, either one message per GetMessageFromStream call or through ParseMessages into a
 * handler. The tests check that the reader skips noise and bad frames, keeps its escape state
 * across reads, restarts on a fresh DLE STX, and fills the source and time itself for command
 * 0x94, whose frame carries neither.
 */
#include "n2k/actisense.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/clock.h"
#include "pgn_case.h"
#include "tests/support/fake_stream.h"

using n2k_test::Payload;

namespace {

// The source 0x10 equals DLE, so the encoder must double it in the source field as well as in the
// data.
tN2kMsg SampleMsg(uint8_t last_data_byte) {
  tN2kMsg msg(0x10);
  msg.Init(2, 127250, 0x10, 0xFF);
  msg.MsgTime = 0x00000102;
  msg.AddByte(0x10);
  msg.AddByte(last_data_byte);
  return msg;
}

// DLE STX | 93 0D | 02 | 12 F1 01 | FF | 10(src) | 02 01 00 00 | 02 | 10 20 | 16 | DLE ETX
const std::vector<uint8_t> kFrame = {0x10, 0x02, 0x93, 0x0D, 0x02, 0x12, 0xF1, 0x01, 0xFF, 0x10, 0x10, 0x02,
                                     0x01, 0x00, 0x00, 0x02, 0x10, 0x10, 0x20, 0x16, 0x10, 0x03};
// Same with data 10 26: the checksum comes out as 0x10 and is doubled.
const std::vector<uint8_t> kFrameDleChecksum = {0x10, 0x02, 0x93, 0x0D, 0x02, 0x12, 0xF1, 0x01,
                                                0xFF, 0x10, 0x10, 0x02, 0x01, 0x00, 0x00, 0x02,
                                                0x10, 0x10, 0x26, 0x10, 0x10, 0x10, 0x03};

// Frames an unescaped message with a correct checksum (test input builder).
std::vector<uint8_t> Frame(std::vector<uint8_t> plain) {
  // The checksum makes all unescaped bytes sum to 0 mod 256. For kFrame the sum is 0x2EA, so 0xEA
  // needs 0x16, and with data 0x26 the sum 0xF0 needs 0x10.
  unsigned sum = 0;
  for (uint8_t b : plain) sum += b;
  plain.push_back(static_cast<uint8_t>((256 - sum % 256) % 256));
  std::vector<uint8_t> out = {0x10, 0x02};
  for (uint8_t b : plain) {
    // Only the body and checksum are escaped; the DLE STX and DLE ETX markers are written as they
    // are.
    if (b == 0x10) out.push_back(0x10);
    out.push_back(b);
  }
  out.push_back(0x10);
  out.push_back(0x03);
  return out;
}

int g_handled = 0;
uint32_t g_last_pgn = 0;
void CountingHandler(const tN2kMsg& msg) {
  ++g_handled;
  g_last_pgn = msg.PGN;
}

}  // namespace

TEST(Actisense, EncoderEscapesDataAndChecksum) {
  tFakeStream out;
  SampleMsg(0x20).SendInActisenseFormat(&out);
  // The encoder's output must match the hand-built kFrame byte for byte, including both doubled
  // 0x10 bytes.
  EXPECT_EQ(out.Written(), kFrame);
  tFakeStream dle;
  SampleMsg(0x26).SendInActisenseFormat(&dle);
  EXPECT_EQ(dle.Written(), kFrameDleChecksum);
}

TEST(Actisense, EncoderSkipsInvalidMessages) {
  tFakeStream out;
  tN2kMsg no_pgn = SampleMsg(0x20);
  // PGN 0, a message with no data, and a null stream must each write nothing.
  no_pgn.PGN = 0;
  no_pgn.SendInActisenseFormat(&out);
  tN2kMsg no_data;
  no_data.SetPGN(127250);
  no_data.SendInActisenseFormat(&out);
  SampleMsg(0x20).SendInActisenseFormat(nullptr);
  EXPECT_TRUE(out.Written().empty());
}

TEST(Actisense, ReaderTakesBothEscapes) {
  for (const auto& frame : {kFrame, kFrameDleChecksum}) {
    tFakeStream in;
    // The lone 0x10 here is followed by 0x55, not STX, so the reader must not start a frame on it.
    in.Feed({0x00, 0x10, 0x55});  // noise before the frame
    in.Feed(frame);
    tActisenseReader reader;
    reader.SetReadStream(&in);
    tN2kMsg msg;
    ASSERT_TRUE(reader.GetMessageFromStream(msg));
    EXPECT_EQ(msg.Priority, 2);
    EXPECT_EQ(msg.PGN, 127250u);
    EXPECT_EQ(msg.Destination, 0xFF);
    EXPECT_EQ(msg.Source, 0x10);
    EXPECT_EQ(msg.MsgTime, 0x102u);
    EXPECT_EQ(Payload(msg), (std::vector<uint8_t>{0x10, frame == kFrame ? uint8_t{0x20} : uint8_t{0x26}}));
    // The stream is used up, so a second read finds no further message.
    EXPECT_FALSE(reader.GetMessageFromStream(msg));
  }
}

TEST(Actisense, FullPayloadRoundTrips) {
  tN2kMsg sent;
  sent.Init(7, 130816, 33, 44);
  // Every third byte is 0x10, so escaping is tested across the whole payload; echo mode makes the
  // written bytes readable.
  for (int n = 0; n < tN2kMsg::MaxDataLen; ++n) sent.AddByte(static_cast<uint8_t>(n % 3 == 0 ? 0x10 : n));
  tFakeStream pipe(tFakeStream::tMode::echo);
  sent.SendInActisenseFormat(&pipe);
  tActisenseReader reader;
  reader.SetReadStream(&pipe);
  tN2kMsg got;
  ASSERT_TRUE(reader.GetMessageFromStream(got));
  EXPECT_EQ(Payload(got), Payload(sent));
  EXPECT_EQ(got.MsgTime, sent.MsgTime);
  EXPECT_EQ(got.Source, 33);
  EXPECT_EQ(got.Destination, 44);
}

TEST(Actisense, FrameSplitAcrossReads) {
  tFakeStream in;
  tActisenseReader reader;
  reader.SetReadStream(&in);
  tN2kMsg msg;
  // Cut right after a DLE so the escape state must survive the gap.
  in.Feed({kFrame.begin(), kFrame.begin() + 10});
  EXPECT_FALSE(reader.GetMessageFromStream(msg));
  in.Feed({kFrame.begin() + 10, kFrame.end()});
  ASSERT_TRUE(reader.GetMessageFromStream(msg));
  EXPECT_EQ(msg.PGN, 127250u);
}

TEST(Actisense, BadFramesAreDroppedAndReadingGoesOn) {
  auto corrupted = kFrame;
  // Byte 19 is the checksum, 0x16.
  corrupted[19] ^= 0x01;  // checksum
  std::vector<uint8_t> too_long = {0x10, 0x02, 0x93};
  too_long.insert(too_long.end(), 400, 0x55);
  too_long.insert(too_long.end(), {0x10, 0x03});
  // The data count says 5 but only 2 data bytes follow.
  std::vector<uint8_t> wrong_count = Frame({0x93, 0x0D, 2, 0x12, 0xF1, 0x01, 0xFF, 1, 0, 0, 0, 0, 5, 1, 2});
  std::vector<uint8_t> unknown_command = Frame({0x95, 0x02, 0x00, 0x00});
  std::vector<uint8_t> short_length = Frame({0x93, 0x03, 0x00, 0x00, 0x00});
  // The length byte says 14 but only 13 bytes follow it.
  std::vector<uint8_t> length_mismatch = Frame({0x93, 0x0E, 2, 0x12, 0xF1, 0x01, 0xFF, 1, 0, 0, 0, 0, 2, 1, 2});
  // The length 235 matches the bytes, but the frame declares 224 data bytes.
  std::vector<uint8_t> oversized = {0x93, 235, 2, 0x00, 0xFF, 0x01, 0xFF, 1, 0, 0, 0, 0, 224};
  oversized.insert(oversized.end(), 224, 0x01);
  oversized = Frame(oversized);
  // DLE followed by 0x07 is neither a doubled DLE nor a frame marker.
  std::vector<uint8_t> broken_escape = {0x10, 0x02, 0x93, 0x10, 0x07, 0x00};

  tFakeStream in;
  for (const auto& bad : {corrupted, too_long, wrong_count, unknown_command, short_length, length_mismatch,
                          oversized, broken_escape}) {
    in.Feed(bad);
  }
  in.Feed(kFrame);
  tActisenseReader reader;
  reader.SetReadStream(&in);
  reader.SetMsgHandler(CountingHandler);
  g_handled = 0;
  reader.ParseMessages();
  // Only the trailing good frame reaches the handler, so the reader recovered after each bad one.
  EXPECT_EQ(g_handled, 1);
  EXPECT_EQ(g_last_pgn, 127250u);
}

TEST(Actisense, RestartInsideAFrame) {
  // A new DLE STX before DLE ETX abandons the old frame.
  std::vector<uint8_t> in_bytes = {0x10, 0x02, 0x93, 0x44};
  in_bytes.insert(in_bytes.end(), kFrame.begin(), kFrame.end());
  tFakeStream in;
  in.Feed(in_bytes);
  tActisenseReader reader;
  reader.SetReadStream(&in);
  tN2kMsg msg;
  EXPECT_TRUE(reader.GetMessageFromStream(msg));
}

TEST(Actisense, SendCommandUsesDefaultSourceAndClock) {
  zel::tScopedManualClock clock;
  clock.Advance(std::chrono::milliseconds(777));
  // 94 len prio PGN dst n data
  tFakeStream in;
  // Command 0x94 has no source or time fields. PGN bytes 00 EA 00 are little-endian for 59904,
  // followed by destination 0x22 and a data count of 2.
  in.Feed(Frame({0x94, 0x08, 0x03, 0x00, 0xEA, 0x00, 0x22, 0x02, 0xAA, 0xBB}));
  tActisenseReader reader;
  reader.SetReadStream(&in);
  tN2kMsg msg;
  ASSERT_TRUE(reader.GetMessageFromStream(msg));
  // With no source in the frame, the reader uses its default source, 65 unless set.
  EXPECT_EQ(msg.Source, 65);
  EXPECT_EQ(msg.PGN, 59904u);
  EXPECT_EQ(msg.Destination, 0x22);
  EXPECT_EQ(msg.Priority, 3);
  // The time comes from millis(), which follows the manual clock that was advanced to 777 ms.
  EXPECT_EQ(msg.MsgTime, static_cast<uint32_t>(millis()));
  EXPECT_EQ(Payload(msg), (std::vector<uint8_t>{0xAA, 0xBB}));

  // A default source set on the reader applies to every later 0x94 frame.
  reader.SetDefaultSource(7);
  in.Feed(Frame({0x94, 0x07, 0x03, 0x00, 0xEA, 0x00, 0x22, 0x01, 0xAA}));
  ASSERT_TRUE(reader.GetMessageFromStream(msg));
  EXPECT_EQ(msg.Source, 7);
}
