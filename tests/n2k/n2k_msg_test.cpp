/*
 * Tests the tN2kMsg message buffer: header defaults and Init, little-endian integer writers and
 * readers, scaled double fields with their not-available patterns, rounding and range rules, fixed
 * and variable strings, the MaxDataLen cap, printing, and a few bit and raw-buffer helpers. Each
 * test builds a message with the Add* writers or MsgFrom and compares its bytes through Payload.
 * It then reads them back with Get* calls that share one index. A reader that would run past
 * DataLen returns its default and leaves the index where it was. Tests that check MsgTime or
 * printed timestamps pin the clock with tScopedManualClock.
 */
#include "n2k/n2k_msg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/clock.h"
#include "n2k/n2k_bits.h"
#include "pgn_case.h"
#include "tests/support/fake_stream.h"

using n2k_test::MsgFrom;
using n2k_test::Payload;

// A message built from a source alone gets priority 6, destination 255 and the manual clock's
// time. With PGN 0 and no data it is not valid; after Init and one data byte it is.
TEST(N2kMsg, ConstructionAndHeader) {
  zel::tScopedManualClock clock;
  clock.Advance(std::chrono::milliseconds(1234));
  tN2kMsg msg(22);
  EXPECT_EQ(msg.Priority, 6);
  EXPECT_EQ(msg.PGN, 0u);
  EXPECT_EQ(msg.Source, 22);
  EXPECT_EQ(msg.Destination, 255);
  EXPECT_EQ(msg.DataLen, 0);
  EXPECT_FALSE(msg.TPMessage);
  EXPECT_EQ(msg.MsgTime, static_cast<uint32_t>(millis()));
  EXPECT_FALSE(msg.IsValid());

  // 13 is 0b1101, and its low three bits give 5.
  msg.Init(13, 127250, 7, 9);  // priority masked to 3 bits
  EXPECT_EQ(msg.Priority, 5);
  EXPECT_EQ(msg.Destination, 9);
  EXPECT_TRUE(msg.CheckDestination(9));
  EXPECT_FALSE(msg.CheckDestination(8));
  msg.AddByte(1);
  EXPECT_TRUE(msg.IsValid());
  // SetPGN empties the data, so DataLen falls back from 1 to 0, but the priority set by Init
  // stays.
  msg.SetPGN(130306);
  EXPECT_EQ(msg.DataLen, 0);
  EXPECT_EQ(msg.Priority, 5);
  // Clear also zeroes the timestamp, not only the header.
  msg.Clear();
  EXPECT_EQ(msg.PGN, 0u);
  EXPECT_EQ(msg.MsgTime, 0u);
}

// Each writer stores the least significant byte first; -2 as 16 bits is 0xFFFE and goes out as FE
// FF. The readers share one index, which ends at 1+2+2+3+4+8 = 20.
TEST(N2kMsg, IntegerWritersAreLittleEndian) {
  tN2kMsg msg;
  msg.AddByte(0x01);
  msg.Add2ByteUInt(0x0302);
  msg.Add2ByteInt(-2);
  msg.Add3ByteInt(0x12060504);  // only the low 24 bits
  msg.Add4ByteUInt(0x0A090807);
  msg.AddUInt64(0x1211100F0E0D0C0BULL);
  const std::vector<uint8_t> want = {0x01, 0x02, 0x03, 0xFE, 0xFF, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,
                                     0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12};
  EXPECT_EQ(Payload(msg), want);
  int i = 0;
  EXPECT_EQ(msg.GetByte(i), 0x01);
  EXPECT_EQ(msg.Get2ByteUInt(i), 0x0302);
  EXPECT_EQ(msg.Get2ByteInt(i), -2);
  // The 0x12 above bit 24 was never written, so only 0x060504 comes back.
  EXPECT_EQ(msg.Get3ByteUInt(i), 0x060504u);
  EXPECT_EQ(msg.Get4ByteUInt(i), 0x0A090807u);
  EXPECT_EQ(msg.GetUInt64(i), 0x1211100F0E0D0C0BULL);
  EXPECT_EQ(i, 20);
  // At the end of the data the reader returns its default 0xFF and does not move the index.
  EXPECT_EQ(msg.GetByte(i), 0xFF);
  EXPECT_EQ(i, 20);
}

// Every scaled writer writes its NA pattern for N2kDoubleNA, and its reader
// turns that pattern back into the default.
TEST(N2kMsg, ScaledNAPatterns) {
  // Each case pairs a writer and a reader through member pointers. The writer takes the value, the
  // precision and a caller-chosen unknown value; the reader takes the precision, the index and a
  // default. `na` is the byte pattern expected for "not available".
  struct Case {
    const char* name;
    void (tN2kMsg::*add)(double, double, double);
    double (tN2kMsg::*get)(double, int&, double) const;
    std::vector<uint8_t> na;
  };
  // Unsigned fields use all ones and signed fields the largest positive value. Being
  // little-endian, the 0x7F lands in the last byte.
  const Case cases[] = {
      {"1U", &tN2kMsg::Add1ByteUDouble, &tN2kMsg::Get1ByteUDouble, {0xFF}},
      {"1S", &tN2kMsg::Add1ByteDouble, &tN2kMsg::Get1ByteDouble, {0x7F}},
      {"2U", &tN2kMsg::Add2ByteUDouble, &tN2kMsg::Get2ByteUDouble, {0xFF, 0xFF}},
      {"2S", &tN2kMsg::Add2ByteDouble, &tN2kMsg::Get2ByteDouble, {0xFF, 0x7F}},
      {"3S", &tN2kMsg::Add3ByteDouble, &tN2kMsg::Get3ByteDouble, {0xFF, 0xFF, 0x7F}},
      {"3S signed reader", &tN2kMsg::Add3ByteDouble, &tN2kMsg::Get3ByteSignedDouble, {0xFF, 0xFF, 0x7F}},
      {"4U", &tN2kMsg::Add4ByteUDouble, &tN2kMsg::Get4ByteUDouble, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"4S", &tN2kMsg::Add4ByteDouble, &tN2kMsg::Get4ByteDouble, {0xFF, 0xFF, 0xFF, 0x7F}},
      {"8S", &tN2kMsg::Add8ByteDouble, &tN2kMsg::Get8ByteDouble, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tN2kMsg msg;
    (msg.*c.add)(N2kDoubleNA, 1e-16, N2kDoubleNA);
    EXPECT_EQ(Payload(msg), c.na);
    int i = 0;
    // Reading the pattern gives the default back and moves the index by the full field width.
    EXPECT_EQ((msg.*c.get)(0.01, i, N2kDoubleNA), N2kDoubleNA);
    EXPECT_EQ(i, static_cast<int>(c.na.size()));
    // A caller-chosen unknown value writes the same pattern, and a caller
    // default comes back for it.
    tN2kMsg other;
    (other.*c.add)(-1, 1, -1);
    EXPECT_EQ(Payload(other), c.na);
    i = 0;
    // The default passed to the reader, not the caller's unknown value -1, is what comes back for
    // the pattern.
    EXPECT_EQ((other.*c.get)(1, i, 42.0), 42.0);
    // NaN has no integer form and is sent as unknown too.
    tN2kMsg nan;
    (nan.*c.add)(std::nan(""), 1, N2kDoubleNA);
    EXPECT_EQ(Payload(nan), c.na);
  }
}

// The value is divided by the precision and rounded half away from zero: -0.5 gives -1 (FF FF),
// 0.5 gives 1, and 2.5 gives 3 rather than the even 2. Values short of the half, such as ±1.49, go
// toward zero.
TEST(N2kMsg, RoundsHalfAwayFromZero) {
  struct Case {
    double value;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {{-0.5, {0xFF, 0xFF}}, {0.5, {0x01, 0x00}}, {-1.5, {0xFE, 0xFF}},
                        {1.49, {0x01, 0x00}}, {-1.49, {0xFF, 0xFF}}, {2.5, {0x03, 0x00}}};
  for (const auto& c : cases) {
    tN2kMsg msg;
    msg.Add2ByteDouble(c.value, 1);
    EXPECT_EQ(Payload(msg), c.bytes) << c.value;
  }
  tN2kMsg msg;
  msg.Add2ByteUDouble(2.5, 1);
  EXPECT_EQ(Payload(msg), (std::vector<uint8_t>{0x03, 0x00}));
  // 353.15 / 0.01 is 35314.999...; rounding, not truncation, gives 35315.
  tN2kMsg kelvin;
  kelvin.Add2ByteUDouble(353.15, 0.01);
  // 35315 is 0x89F3, so the low byte F3 comes first.
  EXPECT_EQ(Payload(kelvin), (std::vector<uint8_t>{0xF3, 0x89}));
}

TEST(N2kMsg, ValuesBeyondAnUnsignedFieldAreUnknownSignedOnesAreCut) {
  tN2kMsg msg;
  msg.Add2ByteUDouble(70000, 1);  // 0x11170 does not fit: not available
  msg.Add2ByteUDouble(-2, 1);     // no negative speed goes out as 65534
  msg.Add1ByteDouble(-1e30, 1);   // saturates, then cut: no undefined cast
  // Two not-available patterns from the unsigned field, then the single signed byte 0x00.
  EXPECT_EQ(Payload(msg), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0x00}));
}

// With precision 1e-16, degrees are stored as a signed 64-bit count of 1e-16 degrees. The cases
// check that exact integer, including values whose scaled product lands just below a whole number,
// and that reading gives the degrees back to within 1e-12.
TEST(N2kMsg, EightByteLatitudeKeepsNineDecimals) {
  struct Case {
    double degrees;
    int64_t stored;
  };
  const Case cases[] = {
      {42.123456, 421234560000000000LL},
      {-70.5, -705000000000000000LL},
      {0.000511, 5110000000000LL},  // 0.000511 x 1e6 is 510.99999...
      {-33.870123, -338701230000000000LL},
      {44.068785103, 440687851030000000LL},  // an RTK position keeps its ninth decimal
  };
  for (const auto& c : cases) {
    tN2kMsg msg;
    msg.Add8ByteDouble(c.degrees, 1e-16);
    int i = 0;
    EXPECT_EQ(static_cast<int64_t>(msg.GetUInt64(i)), c.stored) << c.degrees;
    i = 0;
    EXPECT_NEAR(msg.Get8ByteDouble(1e-16, i), c.degrees, 1e-12);
  }
  tN2kMsg altitude;
  altitude.Add8ByteDouble(10.5, 1e-6);
  // 10.5 / 1e-6 is 10500000, which is 0xA037A0, written low byte first.
  EXPECT_EQ(Payload(altitude), (std::vector<uint8_t>{0xA0, 0x37, 0xA0, 0, 0, 0, 0, 0}));
}

// The bytes make 0xFFFF9C. Read unsigned that is 16777116 × 0.01 = 167771.16; read as a signed
// 24-bit value it is -100 × 0.01 = -1.
TEST(N2kMsg, ThreeByteReadersDifferInSign) {
  const tN2kMsg msg = MsgFrom(1, {0x9C, 0xFF, 0xFF});
  int i = 0;
  EXPECT_NEAR(msg.Get3ByteDouble(0.01, i), 167771.16, 1e-6);
  i = 0;
  EXPECT_NEAR(msg.Get3ByteSignedDouble(0.01, i), -1.0, 1e-9);
}

// The index starts three bytes before the end. The 4- and 8-byte reads do not fit, so each returns
// its default and leaves the index at 3. The 3-byte read fits and reaches 6. A negative index gets
// the readers' built-in defaults.
TEST(N2kMsg, ShortMessageGivesDefaultsAndKeepsIndex) {
  const tN2kMsg msg = MsgFrom(1, {1, 2, 3, 4, 5, 6});
  int i = msg.DataLen - 3;
  EXPECT_EQ(msg.Get4ByteUInt(i, 77), 77u);
  EXPECT_EQ(msg.Get4ByteDouble(0.1, i), N2kDoubleNA);
  EXPECT_EQ(msg.Get4ByteUDouble(0.1, i, -5), -5);
  EXPECT_EQ(msg.GetUInt64(i, 9), 9u);
  EXPECT_EQ(msg.Get8ByteDouble(1e-16, i), N2kDoubleNA);
  EXPECT_EQ(i, 3);
  EXPECT_EQ(msg.Get3ByteUInt(i, 0), 0x060504u);
  EXPECT_EQ(i, 6);
  int negative = -1;
  EXPECT_EQ(msg.GetByte(negative), 0xFF);
  EXPECT_EQ(msg.Get2ByteUInt(negative), 0xFFFF);
}

// AddStr pads with 0xFF up to the field length, cuts longer text, and writes nothing for length 0.
// GetStr takes the buffer size, the buffer, the field length, the pad byte and the index.
TEST(N2kMsg, FixedStrings) {
  tN2kMsg msg;
  msg.AddStr("AB", 5);
  msg.AddStr("TOOLONG", 3);
  msg.AddStr("x", 0);
  EXPECT_EQ(Payload(msg), (std::vector<uint8_t>{'A', 'B', 0xFF, 0xFF, 0xFF, 'T', 'O', 'O'}));

  char buf[8];
  int i = 0;
  EXPECT_TRUE(msg.GetStr(sizeof(buf), buf, 5, 0xFF, i));
  EXPECT_STREQ(buf, "AB");
  EXPECT_EQ(i, 5);
  // The rest of the buffer after the text is zero-filled, not only the byte after it.
  for (size_t k = 2; k < sizeof(buf); ++k) EXPECT_EQ(buf[k], '\0');

  // A small buffer is cut, NUL-terminated, and the whole field skipped.
  char small[3];
  i = 5;
  // A buffer of 3 holds two characters and the NUL, yet the index still moves past all three field
  // bytes.
  EXPECT_TRUE(msg.GetStr(sizeof(small), small, 3, 0xFF, i));
  EXPECT_STREQ(small, "TO");
  EXPECT_EQ(i, 8);

  // Not enough bytes left: false, empty, Index kept; also without a buffer.
  i = 5;
  EXPECT_FALSE(msg.GetStr(sizeof(buf), buf, 4, 0xFF, i));
  EXPECT_STREQ(buf, "");
  EXPECT_FALSE(msg.GetStr(0, nullptr, 4, 0xFF, i));
  EXPECT_EQ(i, 5);
  EXPECT_TRUE(msg.GetStr(0, nullptr, 3, 0xFF, i));
  EXPECT_EQ(i, 8);

  // A 0 byte ends the text like the pad character.
  const tN2kMsg zero = MsgFrom(1, {'H', 0, 'I', 'J'});
  i = 0;
  EXPECT_TRUE(zero.GetStr(sizeof(buf), buf, 4, 0xFF, i));
  // Reading stops at the 0 byte, so "IJ" is not copied.
  EXPECT_STREQ(buf, "H");
}

// A variable string is written as a length byte that counts itself and the encoding byte, then
// encoding 1, then the text. "Hello" cut to 3 gives length 5, and nullptr gives the empty field 2,
// 1. GetVarStr takes the buffer capacity in `size` and returns the text length in it.
TEST(N2kMsg, VariableStrings) {
  tN2kMsg msg;
  msg.AddVarStr("Hello", 3);
  msg.AddVarStr(nullptr, 10);
  EXPECT_EQ(Payload(msg), (std::vector<uint8_t>{5, 1, 'H', 'e', 'l', 2, 1}));

  char buf[10];
  size_t size = sizeof(buf);
  int i = 0;
  EXPECT_TRUE(msg.GetVarStr(size, buf, i));
  EXPECT_STREQ(buf, "Hel");
  EXPECT_EQ(size, 3u);
  size = sizeof(buf);
  EXPECT_TRUE(msg.GetVarStr(size, buf, i));
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(i, 7);

  // Measuring without a buffer.
  i = 0;
  size = 0;
  // With no buffer and size 0, the call only reports the text length.
  EXPECT_TRUE(msg.GetVarStr(size, nullptr, i));
  EXPECT_EQ(size, 3u);

  struct Bad {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // Each malformed field makes the reader fail, set size to 0 and leave an empty buffer: an
  // encoding other than 1, a length past DataLen, a length under 2, or a missing encoding byte.
  const Bad bad[] = {
      {"encoding 0", {4, 0, 'A', 'B'}},
      {"length past the end", {40, 1, 'A', 'B'}},
      {"length below the header", {1, 1, 'A'}},
      {"header cut", {4}},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.name);
    const tN2kMsg m = MsgFrom(1, b.bytes);
    size = sizeof(buf);
    i = 0;
    EXPECT_FALSE(m.GetVarStr(size, buf, i));
    EXPECT_EQ(size, 0u);
    EXPECT_STREQ(buf, "");
  }
}

// AddByte stops at MaxDataLen. With one byte left, each multi-byte writer drops its whole field
// instead of writing part of it.
TEST(N2kMsg, WritersStopAtTheLastByte) {
  tN2kMsg msg;
  for (int n = 0; n < 300; ++n) msg.AddByte(static_cast<uint8_t>(n));
  EXPECT_EQ(msg.DataLen, tN2kMsg::MaxDataLen);
  msg.DataLen = tN2kMsg::MaxDataLen - 1;
  msg.Add2ByteUInt(0x1234);  // does not fit: dropped whole
  msg.AddStr("ABC", 3);
  msg.AddVarStr("ABC", 10);
  msg.AddUInt64(1);
  EXPECT_EQ(msg.DataLen, tN2kMsg::MaxDataLen - 1);

  const std::string long_text(400, 'x');
  tN2kMsg text;
  text.AddByte(0);
  // The text is cut to fill the space left after the first byte, so the field takes MaxDataLen - 1
  // bytes.
  text.AddVarStr(long_text.c_str(), 1000);
  EXPECT_EQ(text.DataLen, tN2kMsg::MaxDataLen);
  EXPECT_EQ(text.Data[1], tN2kMsg::MaxDataLen - 1);  // length byte counts its header
}

// Each type has its own not-available value: 0xFF for unsigned char, 0xFFFF for unsigned short,
// 0x7FFFFFFF for int, and N2kDoubleNA for double. 0xFE is an ordinary value.
TEST(N2kMsg, NotAvailableChecks) {
  EXPECT_TRUE(N2kIsNA(N2kDoubleNA));
  EXPECT_FALSE(N2kIsNA(0.0));
  EXPECT_TRUE(N2kIsNA(static_cast<unsigned char>(0xFF)));
  EXPECT_TRUE(N2kIsNA(static_cast<unsigned short>(0xFFFF)));
  EXPECT_TRUE(N2kIsNA(0x7FFFFFFF));
  EXPECT_FALSE(N2kIsNA(static_cast<unsigned char>(0xFE)));
}

// Print writes the time, the header fields and the data bytes in unpadded upper-case hex (7, 10,
// AB, 0), ending in CR LF. Passing true leaves the data out.
TEST(N2kMsg, Print) {
  zel::tScopedManualClock clock;
  clock.Advance(std::chrono::milliseconds(5000));
  const uint32_t now = static_cast<uint32_t>(millis());
  tN2kMsg msg = MsgFrom(127250, {0x07, 0x10, 0xAB, 0x00});
  msg.Priority = 2;
  msg.Source = 35;
  tFakeStream out;
  msg.Print(&out);
  EXPECT_EQ(out.Text(), std::to_string(now) + " : Pri:2 PGN:127250 Source:35 Dest:255 Len:4 Data:7,10,AB,0\r\n");
  out.Clear();
  msg.Print(&out, true);
  EXPECT_EQ(out.Text(), std::to_string(now) + " : Pri:2 PGN:127250 Source:35 Dest:255 Len:4\r\n");

  out.Clear();
  // A message with PGN 0, a null stream, and a message with a PGN but no data all print nothing.
  msg.PGN = 0;
  msg.Print(&out);
  msg.Print(nullptr);
  tN2kMsg empty;
  empty.SetPGN(127250);
  empty.Print(&out);
  EXPECT_EQ(out.Text(), "");
}

// The fake stream prints signed and unsigned values in decimal, upper-case hex for base 16, and
// "0" for zero; println ends with CR LF.
TEST(N2kStream, PrintsNumbersInBases) {
  tFakeStream out;
  out.print(-42);
  out.print(" ");
  out.print(255, 16);
  out.print(" ");
  out.print(4000000000u);
  out.print(" ");
  out.print(0, 16);
  out.println("!");
  EXPECT_EQ(out.Text(), "-42 FF 4000000000 0!\r\n");
}

// tN2kBits gives a start bit and a width, and N2kPackByte leaves every unused bit at 1. For
// example, low=1 and mid=5 at bit 2 give 1 | 5<<2 = 0x15, and the spare bits 0xE0 make 0xF5. A
// value of 7 keeps only its low two bits, 3.
TEST(N2kBits, PackedBytesKeepSpareBitsSet) {
  constexpr tN2kBits low{0, 2};
  constexpr tN2kBits mid{2, 3};
  EXPECT_EQ(N2kPackByte({{low, 2}}), 0xFE);
  EXPECT_EQ(N2kPackByte({{low, 1}, {mid, 5}}), 0xF5);
  EXPECT_EQ(N2kPackByte({{low, 7}}), 0xFF);  // too wide: low bits only
  // (0xF5 >> 2) & 7 is 5.
  EXPECT_EQ(mid.Get(0xF5), 5u);
}

// The free helpers read or write little-endian values in a raw buffer at an index and advance it
// by the width.
TEST(N2kMsg, BufferHelpers) {
  unsigned char buf[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
  int i = 0;
  EXPECT_EQ(GetBuf2ByteUInt(i, buf), 0x0201);
  EXPECT_EQ(GetBuf3ByteUInt(i, buf), 0x050403u);
  EXPECT_EQ(i, 5);
  i = 4;
  EXPECT_EQ(GetBuf4ByteUInt(i, buf), 0x08070605u);
  EXPECT_EQ(i, 8);
  i = 1;
  Set2ByteUInt(0xBEEF, buf, i);
  EXPECT_EQ(i, 3);
  EXPECT_EQ(buf[1], 0xEF);
  EXPECT_EQ(buf[2], 0xBE);
}
