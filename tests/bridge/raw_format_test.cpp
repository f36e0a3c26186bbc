/*
 * Checks the raw CAN frame form: four id bytes, a length byte, then that many data bytes. The
 * reader takes the id most significant byte first, while RAW_Encode writes it least significant
 * byte first, so a decoded frame re-encodes with its id bytes reversed. The reader keeps its
 * partial frame between calls, returns at most one frame per call, and drops a frame whose length
 * exceeds eight.
 */
#include "bridge/raw_format.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/fake_stream.h"

namespace {

// Id 0x09F80102 in read order, length 2, data AA BB.
const std::vector<uint8_t> kReadForm = {0x09, 0xF8, 0x01, 0x02, 0x02, 0xAA, 0xBB};

std::vector<uint8_t> Bytes(const tCAN_Frame& frame) { return {frame.data, frame.data + frame.len}; }

}  // namespace

TEST(RAWFormat, ReadsMostSignificantFirstAndSendsLeastSignificantFirst) {
  tFakeStream pipe;
  pipe.Feed(kReadForm);
  tRAWFrameReader reader;
  tCAN_Frame frame;
  ASSERT_TRUE(reader.Read(pipe, frame));
  EXPECT_EQ(frame.id, 0x09F80102u);
  EXPECT_EQ(Bytes(frame), (std::vector<uint8_t>{0xAA, 0xBB}));

  uint8_t out[MaxRAWFrameLen];
  const size_t n = RAW_Encode(frame.id, frame.len, frame.data, out);
  EXPECT_EQ(std::vector<uint8_t>(out, out + n), (std::vector<uint8_t>{0x02, 0x01, 0xF8, 0x09, 0x02, 0xAA, 0xBB}));
}

TEST(RAWFormat, EncodeClampsLengthToEight) {
  const uint8_t data[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  // Zero-filled with four spare bytes, so a write past MaxRAWFrameLen would show.
  uint8_t out[MaxRAWFrameLen + 4] = {};
  EXPECT_EQ(RAW_Encode(0x1234, 12, data, out), MaxRAWFrameLen);
  // The length byte, at offset 4 after the id, is clamped from 12 to 8, and only eight data bytes
  // are written.
  EXPECT_EQ(out[4], 8);
  EXPECT_EQ(out[MaxRAWFrameLen], 0);
}

TEST(RAWFormat, LengthNineAbandonsThatFrameOnly) {
  tFakeStream pipe;
  // The header with length 9 is discarded, and the reader finds the next frame; the second Read
  // then has nothing left.
  pipe.Feed({0x01, 0x02, 0x03, 0x04, 0x09});
  pipe.Feed(kReadForm);
  tRAWFrameReader reader;
  tCAN_Frame frame;
  ASSERT_TRUE(reader.Read(pipe, frame));
  EXPECT_EQ(frame.id, 0x09F80102u);
  EXPECT_FALSE(reader.Read(pipe, frame));
}

TEST(RAWFormat, FrameSplitAcrossCallsIsCompleted) {
  // Every cut point inside the seven bytes: the first Read returns false and the second completes
  // the frame.
  for (size_t cut = 1; cut < kReadForm.size(); ++cut) {
    SCOPED_TRACE(cut);
    tFakeStream pipe;
    tRAWFrameReader reader;
    tCAN_Frame frame;
    pipe.Feed({kReadForm.begin(), kReadForm.begin() + static_cast<long>(cut)});
    EXPECT_FALSE(reader.Read(pipe, frame));
    pipe.Feed({kReadForm.begin() + static_cast<long>(cut), kReadForm.end()});
    ASSERT_TRUE(reader.Read(pipe, frame));
    EXPECT_EQ(frame.id, 0x09F80102u);
    EXPECT_EQ(Bytes(frame), (std::vector<uint8_t>{0xAA, 0xBB}));
  }
}

TEST(RAWFormat, OneFramePerCall) {
  tFakeStream pipe;
  pipe.Feed(kReadForm);
  pipe.Feed({0x00, 0x00, 0x00, 0x07, 0x00});
  tRAWFrameReader reader;
  tCAN_Frame frame;
  ASSERT_TRUE(reader.Read(pipe, frame));
  // The first Read leaves the second five-byte frame unread in the stream.
  EXPECT_EQ(pipe.Unread(), 5u);
  ASSERT_TRUE(reader.Read(pipe, frame));
  EXPECT_EQ(frame.id, 7u);
  EXPECT_EQ(frame.len, 0);
}
