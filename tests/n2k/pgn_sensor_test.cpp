// Wind and environment PGN layouts.
#include <gtest/gtest.h>

#include "n2k/pgns.h"
#include "pgn_case.h"

using n2k_test::MsgFrom;
using n2k_test::RunPgnCases;
using n2k_test::tPgnCase;

// Same harness as the position layouts: exact bytes, read back, wrong PGN and every prefix.
TEST(PgnSensor, Layouts) {
  const std::vector<tPgnCase> cases = {
      {"130306 wind data", 130306, 2, [](tN2kMsg& m) { ZEL_SetN2kPGN130306(m, 1, 10.0, 1.5, N2kWind_Apparent); },
       {0x01, 0xE8, 0x03, 0x98, 0x3A, 0x02, 0xFF, 0xFF},
       [](const tN2kMsg& m, bool check) {
         uint8_t sid;
         double speed, angle;
         tN2kWindReference ref;
         // The standard reader is used here. WindReferenceReadersDiffer shows where it parts from
         // the ZEL reader.
         if (!ParseN2kPGN130306(m, sid, speed, angle, ref)) return false;
         if (check) {
           EXPECT_NEAR(speed, 10.0, 1e-9);
           EXPECT_NEAR(angle, 1.5, 1e-9);
           EXPECT_EQ(ref, N2kWind_Apparent);
         }
         return true;
       }},
      {"130310 environmental parameters", 130310, 5,
       [](tN2kMsg& m) { SetN2kPGN130310(m, 1, 293.15, N2kDoubleNA, 101300); },
       {0x01, 0x83, 0x72, 0xFF, 0xFF, 0xF5, 0x03, 0xFF},
       [](const tN2kMsg& m, bool check) {
         uint8_t sid;
         double water, air, pressure;
         if (!ParseN2kPGN130310(m, sid, water, air, pressure)) return false;
         if (check) {
           EXPECT_NEAR(water, 293.15, 1e-9);
           // Air temperature is NA, and the payload carries it as 0xFF,0xFF.
           EXPECT_EQ(air, N2kDoubleNA);
           // Pressure uses a looser tolerance than the temperatures.
           EXPECT_NEAR(pressure, 101300, 1e-6);
         }
         return true;
       }},
      {"130311 environmental parameters with sources", 130311, 5,
       [](tN2kMsg& m) {
         SetN2kPGN130311(m, 1, N2kts_OutsideTemperature, 283.15, N2khs_OutsideHumidity, 55.5, N2kDoubleNA);
       },
       {0x01, 0x41, 0x9B, 0x6E, 0x33, 0x36, 0xFF, 0xFF},
       [](const tN2kMsg& m, bool check) {
         uint8_t sid;
         tN2kTempSource temp_source;
         tN2kHumiditySource humidity_source;
         double temperature, humidity, pressure;
         if (!ParseN2kPGN130311(m, sid, temp_source, temperature, humidity_source, humidity, pressure)) return false;
         if (check) {
           EXPECT_EQ(temp_source, N2kts_OutsideTemperature);
           EXPECT_EQ(humidity_source, N2khs_OutsideHumidity);
           EXPECT_NEAR(temperature, 283.15, 1e-9);
           EXPECT_NEAR(humidity, 55.5, 1e-9);
           // Pressure is NA while both sources and values are set, so the last two payload bytes
           // stay 0xFF.
           EXPECT_EQ(pressure, N2kDoubleNA);
         }
         return true;
       }},
      {"130312 temperature", 130312, 5,
       [](tN2kMsg& m) { SetN2kPGN130312(m, 1, 2, N2kts_EngineRoomTemperature, 320.5, N2kDoubleNA); },
       {0x01, 0x02, 0x03, 0x32, 0x7D, 0xFF, 0xFF, 0xFF},
       [](const tN2kMsg& m, bool check) {
         uint8_t sid, instance;
         tN2kTempSource source;
         double actual, set;
         if (!ParseN2kPGN130312(m, sid, instance, source, actual, set)) return false;
         if (check) {
           EXPECT_EQ(instance, 2);
           EXPECT_EQ(source, N2kts_EngineRoomTemperature);
           EXPECT_NEAR(actual, 320.5, 1e-9);
           // The NA set temperature fills the last three payload bytes with 0xFF.
           EXPECT_EQ(set, N2kDoubleNA);
         }
         return true;
       }},
      {"130313 humidity", 130313, 5,
       [](tN2kMsg& m) { SetN2kPGN130313(m, 1, 0, N2khs_InsideHumidity, 45.0, N2kDoubleNA); },
       {0x01, 0x00, 0x00, 0xF2, 0x2B, 0xFF, 0x7F, 0xFF},
       [](const tN2kMsg& m, bool check) {
         uint8_t sid, instance;
         tN2kHumiditySource source;
         double actual, set;
         if (!ParseN2kPGN130313(m, sid, instance, source, actual, set)) return false;
         if (check) {
           EXPECT_EQ(source, N2khs_InsideHumidity);
           EXPECT_NEAR(actual, 45.0, 1e-9);
           // The NA set humidity is written as 0xFF,0x7F, not 0xFF,0xFF as in the temperature
           // case.
           EXPECT_EQ(set, N2kDoubleNA);
         }
         return true;
       }},
      {"130314 actual pressure", 130314, 5, [](tN2kMsg& m) { SetN2kPGN130314(m, 1, 0, N2kps_Atmospheric, 101325); },
       {0x01, 0x00, 0x00, 0x02, 0x76, 0x0F, 0x00, 0xFF},
       [](const tN2kMsg& m, bool check) {
         uint8_t sid, instance;
         tN2kPressureSource source;
         double pressure;
         if (!ParseN2kPGN130314(m, sid, instance, source, pressure)) return false;
         if (check) {
           EXPECT_EQ(source, N2kps_Atmospheric);
           EXPECT_NEAR(pressure, 101325, 1e-6);
         }
         return true;
       }},
      {"130316 extended temperature, own", 130316, 5,
       [](tN2kMsg& m) { ZEL_SetN2kPGN130316(m, 1, 0, N2kts_SeaTemperature, 290.123, 300.0); },
       {0x01, 0x00, 0x00, 0x4B, 0x6D, 0x04, 0xB8, 0x0B},
       [](const tN2kMsg& m, bool check) {
         uint8_t sid, instance;
         tN2kTempSource source;
         double actual, set;
         if (!ZEL_ParseN2kPGN130316(m, sid, instance, source, actual, set)) return false;
         if (check) {
           EXPECT_NEAR(actual, 290.123, 1e-9);
           // The own encoder writes set 300.0 as 0xB8,0x0B. The standard case below encodes the
           // same actual temperature into the same three bytes and an NA set as 0xFF,0x7F, so the
           // two 130316 cases differ only in the last two bytes.
           EXPECT_NEAR(set, 300.0, 1e-9);
         }
         return true;
       }},
      {"130316 extended temperature, standard", 130316, 5,
       [](tN2kMsg& m) { SetN2kPGN130316(m, 1, 0, N2kts_SeaTemperature, 290.123, N2kDoubleNA); },
       {0x01, 0x00, 0x00, 0x4B, 0x6D, 0x04, 0xFF, 0x7F},
       [](const tN2kMsg& m, bool check) {
         uint8_t sid, instance;
         tN2kTempSource source;
         double actual, set;
         if (!ParseN2kPGN130316(m, sid, instance, source, actual, set)) return false;
         if (check) {
           EXPECT_NEAR(actual, 290.123, 1e-9);
           // Each 130316 case is read back with the reader matching its encoder, ZEL_ for the own
           // layout and the standard one here.
           EXPECT_EQ(set, N2kDoubleNA);
         }
         return true;
       }},
  };
  RunPgnCases(cases);
}

TEST(PgnSensor, WindReferenceReadersDiffer) {
  // The same wind payload as the layout case, except that the reference byte is 0xFA instead of
  // 0x02.
  const tN2kMsg msg = MsgFrom(130306, {0x01, 0xE8, 0x03, 0x98, 0x3A, 0xFA, 0xFF, 0xFF});
  uint8_t sid;
  double speed, angle;
  tN2kWindReference ref;
  ASSERT_TRUE(ParseN2kPGN130306(msg, sid, speed, angle, ref));
  // The standard reader maps this byte to N2kWind_Apparent, the same result as for 0x02.
  EXPECT_EQ(ref, N2kWind_Apparent);
  ASSERT_TRUE(ZEL_ParseN2kPGN130306(msg, sid, speed, angle, ref));
  // The ZEL reader returns the whole byte 0xFA unchanged as the enum value.
  EXPECT_EQ(static_cast<int>(ref), 0xFA);
}

TEST(PgnSensor, UndefinedSourcesFillTheirBits) {
  tN2kMsg msg;
  SetN2kPGN130311(msg, 1, N2kts_Undef, N2kDoubleNA, N2khs_Undef, 50, N2kDoubleNA);
  // With both sources Undef, the byte that holds the two source fields must be all ones.
  EXPECT_EQ(msg.Data[1], 0xFF);
  tN2kMsg own;
  ZEL_SetN2kPGN130316(own, 1, 0, N2kts_SeaTemperature, N2kDoubleNA, N2kDoubleNA);
  // With both temperatures NA, the own encoder writes 0xFF,0xFF,0x7F for the actual value and
  // 0xFF,0xFF for the set value. The standard 130316 layout case writes its NA set as 0xFF,0x7F
  // instead.
  EXPECT_EQ(std::vector<uint8_t>(own.Data + 3, own.Data + 8), (std::vector<uint8_t>{0xFF, 0xFF, 0x7F, 0xFF, 0xFF}));
}
