/*
 * Checks the text helpers: the Safe_ parsers that give 0 instead of failing, constant-width
 * upper-case hex, DDMMYY dates against day counts since 1 January 1970, time-stamp shapes, and
 * FixedText's %f form.
 */
#include "core/utils.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(SafeNumbers, LenientParsing) {
  struct Case {
    const char* text;
    int value;
  };
  // Leading blanks and a sign are accepted and trailing text is ignored. Text with no number, or a
  // value beyond int, gives 0 instead of throwing.
  const Case cases[] = {{"", 0}, {"abc", 0}, {"  42", 42}, {"12abc", 12}, {"-7", -7},
                        {"+3", 3}, {"99999999999", 0}, {"2147483647", 2147483647}};
  for (const auto& c : cases) EXPECT_EQ(Safe_stoi(c.text), c.value) << '"' << c.text << '"';
  // 4000000000 is beyond int but within unsigned long.
  EXPECT_EQ(Safe_stoul("4000000000"), 4000000000UL);
  EXPECT_EQ(Safe_stoul("x"), 0UL);
  EXPECT_DOUBLE_EQ(Safe_stod(" 1.5e3m"), 1500.0);
  // A value out of range for double gives 0.
  EXPECT_DOUBLE_EQ(Safe_stod("1e999"), 0.0);
  EXPECT_FLOAT_EQ(Safe_stof("2.25"), 2.25f);
  EXPECT_EQ(Safe_stold("0.5"), 0.5L);
}

TEST(SafeNumbers, HexReportsBadText) {
  EXPECT_EQ(Safe_xstoull("00FFAABB11223344"), 0x00FFAABB11223344ULL);
  testing::internal::CaptureStdout();
  // Unlike the decimal parsers, bad hex text is also reported on stdout.
  EXPECT_EQ(Safe_xstoull("zz"), 0u);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "N2K:  Error converting longlong hex string 'zz'\n");
}

TEST(SafeNumbers, LongTextIsNotTruncated) {
  const std::string text = std::string(300, ' ') + "17";  // past the stack copy
  EXPECT_EQ(Safe_stoi(text), 17);
}

TEST(Hex, FixedWidthUpperCase) {
  // Four bytes give eight digits with a leading zero and one byte gives two. Six bytes keep only
  // the low 48 bits, dropping the top FFFF.
  EXPECT_EQ(Make4ByteHex(0x9F80102), "09F80102");
  EXPECT_EQ(Make1ByteHex(10), "0A");
  EXPECT_EQ(Make6ByteHex(0xFFFF123456789ABCULL), "123456789ABC");
  const uint8_t bytes[] = {0x01, 0xAB};
  // The separator follows every byte, the last one too. A limit of 0, or one larger than the
  // length, takes every byte; a limit of 1 takes one.
  EXPECT_EQ(MakeLongHex(bytes, 2, 0, " "), "01 AB ");
  EXPECT_EQ(MakeLongHex(bytes, 2, 1, " "), "01 ");
  EXPECT_EQ(MakeLongHex(bytes, 2, 5, ","), "01,AB,");
  EXPECT_EQ(MakeLongHex(bytes, 0, 0, " "), "");
}

TEST(Dates, DayCountsRoundTrip) {
  // Dates are DDMMYY numbers: 10100 is 010100, 1 January 2000, which is 10957 days after 1 January
  // 1970.
  EXPECT_EQ(DaysSince1JAN1970(10100), 10957u);
  EXPECT_EQ(DateFromDaysSince1JAN1970(10957), "010100");
  EXPECT_EQ(DaysSince1JAN1970(290224), 19782u);  // leap day 2024
  EXPECT_EQ(DateFromDaysSince1JAN1970(19782), "290224");
  EXPECT_EQ(DateFromDaysSince1JAN1970(0), "010170");
  // Every 17th day across the next 36524 days must round-trip through the text form.
  for (uint32_t days = 10957; days < 10957 + 36524; days += 17) {
    const std::string text = DateFromDaysSince1JAN1970(days);
    EXPECT_EQ(DaysSince1JAN1970(static_cast<uint32_t>(std::stoul(text))), days) << text;
  }
}

TEST(TimeStamps, Formats) {
  const std::string yd = TimeStamp_Now_YD();
  // Only the shape is checked because the values depend on the current time; the millisecond stamp
  // stays below the 86400000 in a day.
  ASSERT_EQ(yd.size(), 12u);
  EXPECT_EQ(yd[2], ':');
  EXPECT_EQ(yd[8], '.');
  EXPECT_LT(TimeStamp_Now_ms(), 86400000u);
  EXPECT_GT(TimeStamp_Now().size(), 18u);
}

// Report values as %f writes them, however long.
TEST(Utils, FixedTextIsPrintfsFixedForm) {
  EXPECT_EQ(FixedText(1.5), "1.500000");
  EXPECT_EQ(FixedText(-0.0000004), "-0.000000");
  EXPECT_EQ(FixedText(1e20), "100000000000000000000.000000");
  EXPECT_EQ(FixedText(1e300).size(), 308U);  // 301 digits, the point and six decimals
}
