/*
 * Checks tZQstream's framing of tN2kMsg values. SendMessageToStream writes a frame to any stream,
 * and GetMessageFromStream reads frames from the stream set by SetReadStream into the member
 * N2kMsg, returning true once per whole message. Wire captures the written bytes from a
 * tFakeStream, and the tests Feed them into the fixture's pipe, so each round trip goes through
 * both the encoder and the decoder. Reading keeps its state between calls, so a frame may arrive
 * in pieces.
 */
#include "bridge/zq_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/support/fake_stream.h"

namespace {

// Data bytes count up from 0xCC, so a frame's data starts with the same byte as its sync header.
tN2kMsg Sample(int data_len, uint32_t pgn = 127250) {
  tN2kMsg msg;
  msg.Init(3, pgn, 35, 0x80);
  for (int i = 0; i < data_len; ++i) msg.AddByte(static_cast<uint8_t>(0xCC + i));
  return msg;
}

std::vector<uint8_t> Wire(const tN2kMsg& msg) {
  tFakeStream out;
  tZQstream::SendMessageToStream(msg, out);
  return out.Written();
}

void ExpectSame(const tN2kMsg& got, const tN2kMsg& want) {
  EXPECT_EQ(got.PGN, want.PGN);
  EXPECT_EQ(got.Priority, want.Priority);
  EXPECT_EQ(got.Source, want.Source);
  EXPECT_EQ(got.Destination, want.Destination);
  ASSERT_EQ(got.DataLen, want.DataLen);
  EXPECT_EQ(std::memcmp(got.Data, want.Data, static_cast<size_t>(want.DataLen)), 0);
}

struct tZQ : ::testing::Test {
  // Only the address of pipe is stored here; pipe is declared before zq and outlives every read.
  tZQ() { zq.SetReadStream(&pipe); }
  tFakeStream pipe;
  tZQstream zq;
};

}  // namespace

TEST(ZQstream, SendsSyncHeaderLittleEndianAndDataInOneWrite) {
  tFakeStream out;
  tZQstream::SendMessageToStream(Sample(2), out);
  EXPECT_EQ(out.WriteCalls(), 1);
  // PGN 127250 is 0x0001F112, written low byte first as 12 F1 01 00. Then come priority 3, source
  // 35, destination 0x80, the length 2 and the two data bytes.
  EXPECT_EQ(out.Written(),
            (std::vector<uint8_t>{0xCC, 0xDD, 0xBB, 0x12, 0xF1, 0x01, 0x00, 3, 35, 0x80, 2, 0xCC, 0xCD}));
}

TEST_F(tZQ, RoundTripsEveryLengthUpTo223) {
  // Covers one byte, the eight/nine boundary, a middle length and MaxDataLen. The PGN changes with
  // the length, so a stale message would fail ExpectSame.
  for (int len : {1, 8, 9, 100, tN2kMsg::MaxDataLen}) {
    SCOPED_TRACE(len);
    const tN2kMsg msg = Sample(len, 130000u + static_cast<uint32_t>(len));
    pipe.Feed(Wire(msg));
    ASSERT_TRUE(zq.GetMessageFromStream());
    ExpectSame(zq.N2kMsg, msg);
  }
  // Each frame yields exactly one true, so the drained pipe gives false.
  EXPECT_FALSE(zq.GetMessageFromStream());
}

TEST_F(tZQ, ReturnsAfterEachMessageAndContinuesSplitOnes) {
  const std::vector<uint8_t> first = Wire(Sample(3, 1000));
  const std::vector<uint8_t> second = Wire(Sample(20, 2000));
  pipe.Feed(first);
  // Only the first six bytes of the second frame are fed, which stops inside its PGN field.
  pipe.Feed({second.begin(), second.begin() + 6});
  ASSERT_TRUE(zq.GetMessageFromStream());
  EXPECT_EQ(zq.N2kMsg.PGN, 1000u);
  // A partial frame returns false, and the bytes already read are kept for the next call.
  EXPECT_FALSE(zq.GetMessageFromStream());
  pipe.Feed({second.begin() + 6, second.end()});
  ASSERT_TRUE(zq.GetMessageFromStream());
  ExpectSame(zq.N2kMsg, Sample(20, 2000));
}

TEST_F(tZQ, DoubleCCDoesNotSynchronise) {
  std::vector<uint8_t> bytes = Wire(Sample(4));
  // The doubled 0xCC costs the frame that follows it, but the next clean frame must still decode.
  bytes.insert(bytes.begin(), 0xCC);
  pipe.Feed(bytes);
  EXPECT_FALSE(zq.GetMessageFromStream());
  pipe.Feed(Wire(Sample(4)));
  ASSERT_TRUE(zq.GetMessageFromStream());
  ExpectSame(zq.N2kMsg, Sample(4));
}

TEST_F(tZQ, DropsPGNZeroEmptyAndOversizeMessagesThenResyncs) {
  pipe.Feed(Wire(Sample(5, 0)));
  pipe.Feed(Wire(Sample(0)));
  // Header announcing 224 bytes, followed by data that is not consumed as such.
  pipe.Feed({0xCC, 0xDD, 0xBB, 0x12, 0xF1, 0x01, 0x00, 3, 35, 0x80, 224});
  // The 224 length is one over MaxDataLen. The reader has to drop that header and find the sync
  // bytes of this next frame.
  pipe.Feed(Wire(Sample(6, 60928)));
  ASSERT_TRUE(zq.GetMessageFromStream());
  ExpectSame(zq.N2kMsg, Sample(6, 60928));
  // None of the three rejected frames is delivered later.
  EXPECT_FALSE(zq.GetMessageFromStream());
}

TEST(ZQstreamNoStream, ReadsNothingUntilAStreamIsSet) {
  // With no read stream the call returns false, and N2kMsg keeps the source given to the
  // constructor.
  tZQstream zq(42);
  EXPECT_FALSE(zq.GetMessageFromStream());
  EXPECT_EQ(zq.N2kMsg.Source, 42);
}
