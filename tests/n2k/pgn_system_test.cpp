// Network, alert, switching and proprietary PGN layouts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "n2k/pgns.h"
#include "pgn_case.h"

using n2k_test::Join;
using n2k_test::MsgFrom;
using n2k_test::Padded;
using n2k_test::Payload;
using n2k_test::RunPgnCases;
using n2k_test::tPgnCase;

namespace {

// Builds the alert shared by the 126983 and 126985 cases and the long-text test. Its identity
// fields are the ones kAlertIdentity encodes and ExpectAlertIdentity checks, so changing one of
// them means changing all three together.
tN2kAlert SampleAlert() {
  tN2kAlert a;
  a.AlertType = N2kat_Warning;
  a.AlertCategory = N2kac_Technical;
  a.AlertSystem = 3;
  a.AlertSubSystem = 4;
  // AlertID 0x1234 appears in kAlertIdentity as 0x34, 0x12, low byte first.
  a.AlertID = 0x1234;
  // The 64-bit network ID is written little-endian, which is why kAlertIdentity carries 8, 7, ...
  // 1 after the alert ID bytes.
  a.SourceNetworkID = 0x0102030405060708ULL;
  a.DataSourceInstance = 9;
  a.DataSourceIndex = 0;
  a.Occurrence = 2;
  a.TemporarySilenceStatus = true;
  a.AcknowledgeSupport = true;
  a.AcknowledgeSourceNetworkID = 0;
  a.TriggerCondition = N2kATC_Auto;
  a.ThresholdStatus = N2kATS_ThresholdExceeded;
  a.AlertPriority = 0;
  a.AlertState = N2kAS_Active;
  return a;
}

// type | category << 4, system, subsystem, id, NAME, instance, index, occurrence
const std::vector<uint8_t> kAlertIdentity = {0x15, 3, 4, 0x34, 0x12, 8, 7, 6, 5, 4, 3, 2, 1, 9, 0, 2};

// Checks only the fields that kAlertIdentity covers, so both alert PGNs can share it. Status,
// trigger and state fields are checked in each case.
void ExpectAlertIdentity(const tN2kAlert& a) {
  EXPECT_EQ(a.AlertType, N2kat_Warning);
  EXPECT_EQ(a.AlertCategory, N2kac_Technical);
  EXPECT_EQ(a.AlertSystem, 3);
  EXPECT_EQ(a.AlertSubSystem, 4);
  EXPECT_EQ(a.AlertID, 0x1234);
  EXPECT_EQ(a.SourceNetworkID, 0x0102030405060708ULL);
  EXPECT_EQ(a.DataSourceInstance, 9);
  EXPECT_EQ(a.DataSourceIndex, 0);
  EXPECT_EQ(a.Occurrence, 2);
}

}  // namespace

// Each case gives a name, the PGN, the priority, an encoder, the exact payload the encoder must
// produce and a parser. The parser returns false when parsing fails and asserts field values only
// when its check argument is true.
TEST(PgnSystem, Layouts) {
  const std::vector<tPgnCase> cases = {
      {"59392 ISO acknowledgement", 59392, 6,
       [](tN2kMsg& m) { SetN2kPGN59392(m, 0x23, 1, 255, 126998); },
       {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x16, 0xF0, 0x01},
       [](const tN2kMsg& m, bool check) {
         // The 0x23 destination is not in the payload. The bytes are control 0x01, function 0xFF,
         // three 0xFF bytes, then the PGN in three little-endian bytes: 126998 = 0x01F016 gives
         // 0x16, 0xF0, 0x01.
         uint8_t control, function;
         uint32_t pgn;
         if (!ParseN2kPGN59392(m, control, function, pgn)) return false;
         if (check) {
           EXPECT_EQ(control, 1);
           EXPECT_EQ(function, 255);
           EXPECT_EQ(pgn, 126998u);
         }
         return true;
       }},
      {"59904 ISO request", 59904, 6, [](tN2kMsg& m) { SetN2kPGN59904(m, 0x23, 60928); }, {0x00, 0xEE, 0x00},
       [](const tN2kMsg& m, bool check) {
         // 60928 = 0x00EE00 is sent as three little-endian bytes, 0x00, 0xEE, 0x00, and the
         // destination again stays outside the payload.
         uint32_t pgn;
         const bool ok = ParseN2kPGN59904(m, pgn);
         if (check) {
           EXPECT_EQ(pgn, 60928u);
         }
         return ok;
       }},
      {"126992 system time", 126992, 3, [](tN2kMsg& m) { SetN2kPGN126992(m, 3, 19000, 43200.5, N2ktimes_GPS); },
       {0x03, 0xF0, 0x38, 0x4A, 0x88, 0xDF, 0xBF, 0x19},
       [](const tN2kMsg& m, bool check) {
         // Time is carried in counts of 0.0001 s: 43200.5 s gives 432005000 = 0x19BFDF88, sent as
         // 0x88, 0xDF, 0xBF, 0x19. Date 19000 = 0x4A38 comes before it as 0x38, 0x4A.
         uint8_t sid;
         uint16_t date;
         double time;
         tN2kTimeSource source;
         if (!ParseN2kPGN126992(m, sid, date, time, source)) return false;
         if (check) {
           EXPECT_EQ(sid, 3);
           EXPECT_EQ(date, 19000);
           EXPECT_NEAR(time, 43200.5, 1e-6);
           EXPECT_EQ(source, N2ktimes_GPS);
         }
         return true;
       }},
      {"126996 product information", 126996, 6,
       [](tN2kMsg& m) { SetN2kPGN126996(m, 2101, 1001, "ZEL", "1.0", "A", "42", 2, 1); },
       Join({{0x35, 0x08, 0xE9, 0x03}, Padded("ZEL", 32), Padded("1.0", 32), Padded("A", 32), Padded("42", 32),
             {0x02, 0x01}}),
       [](const tN2kMsg& m, bool check) {
         // Version 2101 (0x0835) and product code 1001 (0x03E9) come first, then the four strings,
         // each padded to a fixed 32 bytes, then the two one-byte values. Buffers of 33 leave room
         // for a terminator after a full 32-character field.
         uint16_t version, product;
         char model[33], sw[33], mv[33], serial[33];
         uint8_t cert, load;
         if (!ParseN2kPGN126996(m, version, product, sizeof(model), model, sizeof(sw), sw, sizeof(mv), mv,
                                sizeof(serial), serial, cert, load))
           return false;
         if (check) {
           EXPECT_EQ(version, 2101);
           EXPECT_EQ(product, 1001);
           EXPECT_STREQ(model, "ZEL");
           EXPECT_STREQ(sw, "1.0");
           EXPECT_STREQ(mv, "A");
           EXPECT_STREQ(serial, "42");
           EXPECT_EQ(cert, 2);
           EXPECT_EQ(load, 1);
         }
         return true;
       }},
      {"126998 configuration information", 126998, 6, [](tN2kMsg& m) { SetN2kPGN126998(m, "Bow", "", "ZEL"); },
       {0x05, 0x01, 'B', 'o', 'w', 0x02, 0x01, 0x05, 0x01, 'Z', 'E', 'L'},
       [](const tN2kMsg& m, bool check) {
         // Each string travels as a length byte, then 0x01, then the characters. The length counts
         // the characters plus those two bytes: "Bow" gives 0x05, 0x01, 'B', 'o', 'w' and the
         // empty string gives 0x02, 0x01. The size arguments come back as the number of characters
         // read, 3 and 0 here.
         char d1[71], d2[71], mfg[71];
         size_t s1 = sizeof(d1), s2 = sizeof(d2), s3 = sizeof(mfg);
         const bool ok = ParseN2kPGN126998(m, s1, d1, s2, d2, s3, mfg);
         if (check) {
           EXPECT_STREQ(d1, "Bow");
           EXPECT_STREQ(d2, "");
           EXPECT_STREQ(mfg, "ZEL");
           EXPECT_EQ(s1, 3u);
           EXPECT_EQ(s2, 0u);
         }
         return ok;
       }},
      {"130060 device label", 130060, 7, [](tN2kMsg& m) { ZEL_SetN2kPGN130060_device_label(m, "ZEL Merivanto"); },
       Join({{0xFC, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x01},
             {'Z', 'E', 'L', ' ', 'M', 'e', 'r', 'i', 'v', 'a', 'n', 't', 'o'}}),
       [](const tN2kMsg& m, bool check) {
         // Nine fixed bytes come before the label. At index 9 is its length byte 0x0F, which is 13
         // characters plus 2, the same self-counting form as in 126998.
         char label[64];
         size_t size = sizeof(label);
         const bool ok = ZEL_ParseN2kPGN130060_device_label(m, size, label);
         if (check) {
           EXPECT_STREQ(label, "ZEL Merivanto");
         }
         return ok;
       }},
      {"126983 alert", 126983, 2, [](tN2kMsg& m) { ZEL_SetN2kPGN126983(m, SampleAlert()); },
       Join({kAlertIdentity, {0xD1, 0, 0, 0, 0, 0, 0, 0, 0, 0x11, 0x00, 0x02}}),
       [](const tN2kMsg& m, bool check) {
         // The payload is the 16 identity bytes followed by twelve more bytes. The flags
         // SampleAlert does not set are expected back as false, and the two it sets true are
         // expected back as true.
         tN2kAlert a;
         if (!ZEL_ParseN2kPGN126983(m, a)) return false;
         if (check) {
           ExpectAlertIdentity(a);
           EXPECT_TRUE(a.TemporarySilenceStatus);
           EXPECT_FALSE(a.AcknowledgeStatus);
           EXPECT_FALSE(a.EscalationStatus);
           EXPECT_FALSE(a.TemporarySilenceSupport);
           EXPECT_TRUE(a.AcknowledgeSupport);
           EXPECT_FALSE(a.EscalationSupport);
           EXPECT_EQ(a.AcknowledgeSourceNetworkID, 0u);
           EXPECT_EQ(a.TriggerCondition, N2kATC_Auto);
           EXPECT_EQ(a.ThresholdStatus, N2kATS_ThresholdExceeded);
           EXPECT_EQ(a.AlertPriority, 0);
           EXPECT_EQ(a.AlertState, N2kAS_Active);
         }
         return true;
       }},
      {"126985 alert text", 126985, 2, [](tN2kMsg& m) { ZEL_SetN2kPGN126985(m, SampleAlert(), 0, "Bilge", "Aft"); },
       Join({kAlertIdentity, {0x00, 0x07, 0x01, 'B', 'i', 'l', 'g', 'e', 0x05, 0x01, 'A', 'f', 't'}}),
       [](const tN2kMsg& m, bool check) {
         // After the identity comes language 0x00 and two self-counting strings: "Bilge" is 0x07,
         // 0x01 plus five characters, and "Aft" is 0x05, 0x01 plus three.
         tN2kAlert a;
         uint8_t language;
         char description[32], location[32];
         size_t ds = sizeof(description), ls = sizeof(location);
         const bool ok = ZEL_ParseN2kPGN126985(m, a, language, ds, description, ls, location);
         if (check) {
           ExpectAlertIdentity(a);
           EXPECT_EQ(language, 0);
           EXPECT_STREQ(description, "Bilge");
           EXPECT_STREQ(location, "Aft");
         }
         return ok;
       }},
      {"127501 binary status", 127501, 3,
       [](tN2kMsg& m) { ZEL_SetN2kPGN127501(m, 3, 0xFFFFFFFFFFFFFFE1ULL); },
       {0x03, 0xE1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
       [](const tN2kMsg& m, bool check) {
         // Items are two bits each, with item 1 in the lowest bits. 0xE1 is 11 10 00 01 from high
         // to low, so item 1 is 01 (On), item 2 is 00 (Off), item 3 is 10 (Error) and item 4 is
         // 11. Only seven bank bytes follow the instance, so the top byte of the 64-bit value is
         // not sent.
         uint8_t instance;
         tN2kBinaryStatus bank;
         if (!ZEL_ParseN2kPGN127501(m, instance, bank)) return false;
         if (check) {
           EXPECT_EQ(instance, 3);
           EXPECT_EQ(N2kGetStatusOnBinaryStatus(bank, 1), N2kOnOff_On);
           EXPECT_EQ(N2kGetStatusOnBinaryStatus(bank, 2), N2kOnOff_Off);
           EXPECT_EQ(N2kGetStatusOnBinaryStatus(bank, 3), N2kOnOff_Error);
           EXPECT_EQ(N2kGetStatusOnBinaryStatus(bank, 28), N2kOnOff_Unavailable);
         }
         return true;
       }},
      {"127502 switch bank control", 127502, 3,
       [](tN2kMsg& m) { ZEL_SetN2kPGN127502(m, 0, 0xFFFFFFFFFFFFFFF4ULL); },
       {0x00, 0xF4, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
       [](const tN2kMsg& m, bool check) {
         // 0xF4 is 11 11 01 00, which gives item 1 Off and item 2 On under the same two-bit
         // packing.
         uint8_t instance;
         tN2kBinaryStatus bank;
         if (!ZEL_ParseN2kPGN127502(m, instance, bank)) return false;
         if (check) {
           EXPECT_EQ(instance, 0);
           EXPECT_EQ(N2kGetStatusOnBinaryStatus(bank, 1), N2kOnOff_Off);
           EXPECT_EQ(N2kGetStatusOnBinaryStatus(bank, 2), N2kOnOff_On);
         }
         return true;
       }},
      {"126208 command 127500 PWM", 126208, 3,
       [](tN2kMsg& m) { ZEL_SetN2kPGN_Command127500(m, 0x30, 1, N2kLC_PWM, 150); },
       {0x01, 0x0C, 0xF2, 0x01, 0xF8, 0x02, 0x02, 0x01, 0x06, 0x64},
       [](const tN2kMsg& m, bool check) {
         // 127500 = 0x01F20C follows the leading 0x01 as 0x0C, 0xF2, 0x01. Connection 1 precedes
         // the last two bytes, which are the field number (6 for PWM) and the value, 150 clamped
         // to 100 = 0x64.
         uint8_t connection, field, value;
         if (!ZEL_ParseN2kPGN_Command127500(m, connection, field, value)) return false;
         if (check) {
           EXPECT_EQ(connection, 1);
           EXPECT_EQ(field, 6);
           EXPECT_EQ(value, 100);
         }
         return true;
       }},
      {"126720 Garmin custom field", 126720, 6,
       [](tN2kMsg& m) { ZEL_SetN2kPGN126720_Garmin(m, {3, 1, 2, -1.5, 10}, "Tank"); },
       {0xE5, 0x98, 0x03, 0x01, 0x02, 0x24, 0xFA, 0xFF, 0xFF, 0x0A, 0x06, 0x01, 'T', 'a', 'n', 'k'},
       [](const tN2kMsg& m, bool check) {
         // The value travels as a signed 32-bit count of 0.001: -1.5 gives -1500 = 0xFFFFFA24,
         // sent as 0x24, 0xFA, 0xFF, 0xFF. Timeout 10 and the self-counting label follow.
         tN2kGarminField f;
         char label[40];
         size_t size = sizeof(label);
         if (!ZEL_ParseN2kPGN126720_Garmin(m, f, size, label)) return false;
         if (check) {
           EXPECT_EQ(f.FieldNumber, 3);
           EXPECT_EQ(f.DataType, 1);
           EXPECT_EQ(f.Format, 2);
           EXPECT_NEAR(f.Value, -1.5, 1e-9);
           EXPECT_EQ(f.Timeout_s, 10);
           EXPECT_STREQ(label, "Tank");
         }
         return true;
       }},
      {"130840 Maretron humidity", 130840, 7,
       [](tN2kMsg& m) { ZEL_SetN2kPGN130840_Maretron(m, 0x9889, 1, N2kDF_Humidity, 50); },
       {0x89, 0x98, 0x01, 0x54, 0x00, 0xD4, 0x30, 0x00},
       [](const tN2kMsg& m, bool check) {
         // Definer 0x9889 goes low byte first. Then come the instance, the format as two bytes (84
         // = 0x54 for humidity), the value and a closing 0x00. Humidity uses 0.004 per count, so
         // 50 gives 12500 = 0x30D4.
         uint16_t definer, format;
         uint8_t instance;
         double value;
         if (!ZEL_ParseN2kPGN130840_Maretron(m, definer, instance, format, value)) return false;
         if (check) {
           EXPECT_EQ(definer, 0x9889);
           EXPECT_EQ(instance, 1);
           EXPECT_EQ(format, N2kDF_Humidity);
           EXPECT_NEAR(value, 50, 1e-9);
         }
         return true;
       }},
  };
  RunPgnCases(cases);
}

// Each of these encoders stores its destination argument in the message's Destination field, not
// in the payload.
TEST(PgnSystem, IsoMessagesAreAddressed) {
  tN2kMsg msg;
  SetN2kPGN59392(msg, 0x23, 1, 255, 126998);
  EXPECT_EQ(msg.Destination, 0x23);
  SetN2kPGN59904(msg, 0x24, 60928);
  EXPECT_EQ(msg.Destination, 0x24);
  ZEL_SetN2kPGN_Command127500(msg, 0x30, 1, N2kLC_OFF, 0);
  EXPECT_EQ(msg.Destination, 0x30);
  // pgn starts at 5 to show that a failed parse resets it to 0 instead of leaving it untouched.
  uint32_t pgn = 5;
  // A two-byte request is one byte short of the three-byte PGN field, so parsing fails.
  EXPECT_FALSE(ParseN2kPGN59904(MsgFrom(59904, {0, 0xEE}), pgn));
  EXPECT_EQ(pgn, 0u);
  // A nine-byte payload is rejected as well.
  EXPECT_FALSE(ParseN2kPGN59904(MsgFrom(59904, {0, 0xEE, 0, 1, 2, 3, 4, 5, 6}), pgn));
}

// An unavailable time must read back as exactly N2kDoubleNA, and date 0xFFFF is returned as the
// raw number.
TEST(PgnSystem, SystemTimeNAIsNotMinusATick) {
  tN2kMsg msg;
  SetN2kPGN126992(msg, 1, 0xFFFF, N2kDoubleNA);
  uint8_t sid;
  uint16_t date;
  double time = 0;
  tN2kTimeSource source;
  ASSERT_TRUE(ParseN2kPGN126992(msg, sid, date, time, source));
  EXPECT_EQ(time, N2kDoubleNA);
  EXPECT_EQ(date, 0xFFFF);
}

// At 0.001 per count, the value must fit a signed 32-bit integer. 2147483 gives 2147483000, inside
// 2147483647. 2147484 gives 2147484000 and -3e9 also overflows, so those two must read back as
// N2kDoubleNA.
TEST(PgnSystem, GarminNumberTheFieldCannotHoldIsNotAvailable) {
  for (const double value : {2147483.0, -2147483.0, 2147484.0, -3e9}) {
    tN2kMsg msg;
    ZEL_SetN2kPGN126720_Garmin(msg, {1, 0, 1, value, 0}, "");
    tN2kGarminField f;
    char label[8];
    size_t size = sizeof(label);
    ASSERT_TRUE(ZEL_ParseN2kPGN126720_Garmin(msg, f, size, label));
    if (std::fabs(value) < 2147484.0) {
      EXPECT_NEAR(f.Value, value, 1e-6);
    } else {
      EXPECT_EQ(f.Value, N2kDoubleNA) << value;
    }
  }
}

// Data[8] and Data[9] are the field number and the value in the 10-byte command. PWM writes field
// 6, with the percentage clamped to 0..100 and truncated (42.9 → 42, NA → 0). Timed and Cycle ON
// write field 7, and Timed and Cycle OFF write field 8, with the value as given. HIGH, OFF and
// RESET write field 3 with fixed values 2, 0 and 192, whatever the value argument is.
TEST(PgnSystem, LoadControllerCommandFields) {
  struct Case {
    tN2kLoadControllerCommand command;
    double value;
    uint8_t field;
    uint8_t sent;
  };
  const Case cases[] = {
      {N2kLC_PWM, 150, 6, 100},       {N2kLC_PWM, 42.9, 6, 42},      {N2kLC_PWM, -3, 6, 0},
      {N2kLC_Timed_OFF, 30, 8, 30},   {N2kLC_Cycle_OFF, 20, 8, 20},  {N2kLC_Timed_ON, 10, 7, 10},
      {N2kLC_Cycle_ON, 5, 7, 5},      {N2kLC_HIGH, 77, 3, 2},        {N2kLC_OFF, 77, 3, 0},
      {N2kLC_RESET, 0, 3, 192},       {N2kLC_PWM, N2kDoubleNA, 6, 0},
  };
  for (const auto& c : cases) {
    tN2kMsg msg;
    ZEL_SetN2kPGN_Command127500(msg, 0x30, 7, c.command, c.value);
    ASSERT_EQ(msg.DataLen, 10);
    EXPECT_EQ(msg.Data[8], c.field) << int(c.command);
    EXPECT_EQ(msg.Data[9], c.sent) << int(c.command);
  }
}

// The bank starts with every item unavailable. Setting item 1 On writes 01 into the lowest two
// bits (…FD). Setting item 28 Off clears bits 54-55 (0x3F in the seventh byte). Item 29 is past
// the 28-item range, so the top byte stays 0xFF.
TEST(PgnSystem, BinaryStatusItems) {
  tN2kBinaryStatus bank = N2kBinaryStatusAllUnavailable;
  N2kSetStatusBinaryOnStatus(bank, N2kOnOff_On, 1);
  N2kSetStatusBinaryOnStatus(bank, N2kOnOff_Off, 28);
  N2kSetStatusBinaryOnStatus(bank, N2kOnOff_Off, 29);  // ignored
  EXPECT_EQ(bank, 0xFF3FFFFFFFFFFFFDULL);
  // Items 0 and 29 are outside 1..28 and report Unavailable even on an all-zero bank, where item
  // 28 reads Off.
  EXPECT_EQ(N2kGetStatusOnBinaryStatus(bank, 0), N2kOnOff_Unavailable);
  EXPECT_EQ(N2kGetStatusOnBinaryStatus(0, 29), N2kOnOff_Unavailable);
  EXPECT_EQ(N2kGetStatusOnBinaryStatus(0, 28), N2kOnOff_Off);
  // A short message reads as a bank of unavailable items.
  uint8_t instance;
  // A two-byte payload is too short for the bank. The parser still succeeds but reports the
  // instance as 0xFF, not the 1 in the first byte.
  ASSERT_TRUE(ZEL_ParseN2kPGN127501(MsgFrom(127501, {1, 2}), instance, bank));
  EXPECT_EQ(instance, 0xFF);
  EXPECT_EQ(N2kGetStatusOnBinaryStatus(bank, 1), N2kOnOff_Unavailable);
}

// Each format has its own width and scale. Format 1 is 0.01 per count (9.81 → 981 = 0x03D5) and
// format 4 is signed 0.0001 (-0.5 → -5000 = 0xEC78). Format 20 takes three bytes (-1.0 → -100),
// formats 32 and 79 take four, and format 36 is 0.001 (2.5 → 2500). An unavailable value becomes
// 0x7FFF in a two-byte field.
TEST(PgnSystem, MaretronDataFormats) {
  struct Case {
    uint16_t format;
    double value;
    std::vector<uint8_t> encoded;
  };
  const Case cases[] = {
      {1, 9.81, {0xD5, 0x03}},           {4, -0.5, {0x78, 0xEC}},           {5, 12.3, {0x7B, 0x00}},
      {106, 13.8, {0x8A, 0x00}},         {114, -2.5, {0xE7, 0xFF}},         {20, -1.0, {0x9C, 0xFF, 0xFF}},
      {31, 60.5, {0xA2, 0x17}},          {32, 1000, {0xE8, 0x03, 0x00, 0x00}},
      {34, 1500, {0xDC, 0x05}},          {36, 2.5, {0xC4, 0x09}},           {73, 0.1, {0x80, 0x0C}},
      {79, 12.5, {0xD4, 0x30, 0x00, 0x00}}, {84, 50, {0xD4, 0x30}},        {36, N2kDoubleNA, {0xFF, 0x7F}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    tN2kMsg msg;
    ZEL_SetN2kPGN130840_Maretron(msg, 0x9889, 2, c.format, c.value);
    // Every payload is the definer, the instance, the format as two little-endian bytes, the value
    // bytes and a final 0x00, so only the value bytes change with the format.
    const auto want = Join({{0x89, 0x98, 0x02, static_cast<uint8_t>(c.format), 0x00}, c.encoded, {0x00}});
    EXPECT_EQ(Payload(msg), want);
    uint16_t definer, format;
    uint8_t instance;
    double value;
    ASSERT_TRUE(ZEL_ParseN2kPGN130840_Maretron(msg, definer, instance, format, value));
    if (N2kIsNA(c.value)) {
      EXPECT_EQ(value, N2kDoubleNA);
    } else {
      // The tolerance grows with the magnitude, because the scale rounds the value to whole
      // counts.
      EXPECT_NEAR(value, c.value, 1e-9 + std::abs(c.value) * 1e-4);
    }
  }
}

// Format 2 has no layout. The encoder prints the line checked below and writes no value bytes
// between the format and the trailing 0x00. Parsing the result fails and sets value to
// N2kDoubleNA.
TEST(PgnSystem, MaretronUnknownFormatWritesNoValue) {
  tN2kMsg msg;
  testing::internal::CaptureStdout();
  ZEL_SetN2kPGN130840_Maretron(msg, 0x9889, 1, 2, 5.0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "N2K:  Invalid data format for PGN130840 (2)\n");
  EXPECT_EQ(Payload(msg), (std::vector<uint8_t>{0x89, 0x98, 0x01, 0x02, 0x00, 0x00}));
  uint16_t definer, format;
  uint8_t instance;
  double value = 0;
  EXPECT_FALSE(ZEL_ParseN2kPGN130840_Maretron(msg, definer, instance, format, value));
  EXPECT_EQ(value, N2kDoubleNA);
}

// The arithmetic below uses a payload cap of 223 bytes. The alert text header is 17 bytes (16
// identity bytes plus language). The description is cut to leave two bytes for its own length and
// type and two for the location's, so it keeps 202 characters and the location is empty.
TEST(PgnSystem, LongTextsAreCutToThePayload) {
  const std::string text(300, 'x');
  tN2kMsg alert;
  ZEL_SetN2kPGN126985(alert, SampleAlert(), 0, text.c_str(), text.c_str());
  EXPECT_EQ(alert.DataLen, tN2kMsg::MaxDataLen);
  tN2kAlert a;
  uint8_t language;
  char description[256], location[256];
  size_t ds = sizeof(description), ls = sizeof(location);
  ASSERT_TRUE(ZEL_ParseN2kPGN126985(alert, a, language, ds, description, ls, location));
  EXPECT_EQ(ds, 223u - 17 - 2 - 2);
  EXPECT_EQ(ls, 0u);

  // The label has 9 fixed bytes before its length byte, so the length is 223 - 9 = 214, counting
  // itself and the type byte.
  tN2kMsg label;
  ZEL_SetN2kPGN130060_device_label(label, text.c_str());
  EXPECT_EQ(label.DataLen, tN2kMsg::MaxDataLen);
  EXPECT_EQ(label.Data[9], 223 - 9);

  // Configuration strings are capped at 70 characters each, so three long strings take 3 × 72 =
  // 216 bytes.
  tN2kMsg config;
  SetN2kPGN126998(config, text.c_str(), text.c_str(), text.c_str());
  EXPECT_EQ(config.DataLen, 3 * (70 + 2));

  // The model string is cut to its fixed 32-byte field, which keeps the message at 4 + 4 × 32 + 2
  // = 134 bytes.
  tN2kMsg product;
  SetN2kPGN126996(product, 2101, 1, text.c_str(), "", "", "", 2, 1);
  EXPECT_EQ(product.DataLen, 134);
  uint16_t version, code;
  char model[8];
  uint8_t cert, load;
  // Parsing succeeds with zero-size null buffers for the three strings not wanted. The 8-byte
  // buffer receives seven characters and a terminator.
  ASSERT_TRUE(ParseN2kPGN126996(product, version, code, sizeof(model), model, 0, nullptr, 0, nullptr, 0, nullptr,
                                cert, load));
  EXPECT_STREQ(model, "xxxxxxx");
  EXPECT_EQ(cert, 2);
}

// The first string's type byte is 0x00 rather than the 0x01 the encoder writes. The parse fails
// and reports a size of 0 for that string.
TEST(PgnSystem, ConfigurationInformationMustBeAscii) {
  const tN2kMsg msg = MsgFrom(126998, {0x04, 0x00, 'A', 'B', 0x03, 0x01, 'C', 0x02, 0x01});
  char d1[8], d2[8], mfg[8];
  size_t s1 = sizeof(d1), s2 = sizeof(d2), s3 = sizeof(mfg);
  EXPECT_FALSE(ParseN2kPGN126998(msg, s1, d1, s2, d2, s3, mfg));
  EXPECT_EQ(s1, 0u);
}
