// Steering, engine, power, fluid and windlass PGN layouts.
#include <gtest/gtest.h>

#include <string>

#include "n2k/pgns.h"
#include "pgn_case.h"

using n2k_test::MsgFrom;
using n2k_test::Payload;
using n2k_test::RunPgnCases;
using n2k_test::tPgnCase;

// Each case pairs an encoder with the exact payload it must produce and a parser that asserts
// field values only when check is true.
TEST(PgnVessel, Layouts) {
  const std::vector<tPgnCase> cases = {
      {"127237 heading/track control", 127237, 2,
       [](tN2kMsg& m) {
         // The first byte packs the four on/off flags at two bits each, starting from the lowest
         // bits. 0xE4 is 11 10 01 00, which gives Off, On, Error and Unavailable in argument
         // order.
         ZEL_SetN2kPGN127237(m, N2kOnOff_Off, N2kOnOff_On, N2kOnOff_Error, N2kOnOff_Unavailable,
                             N2kSM_HeadingControl, N2kTM_RudderLimitControlled, N2khr_magnetic, N2kRDO_MoveToPort,
                             0.1, 4.0, N2kDoubleNA, 0.5, -0.25, 100, -0.01, 50, 1.5);
       },
       {0xE4, 0x44, 0xFA, 0xE8, 0x03, 0x40, 0x9C, 0xFF, 0x7F, 0x88, 0x13, 0x3C, 0xF6, 0x64, 0x00, 0xC0, 0xFE, 0x32,
        0x00, 0x98, 0x3A},
       [](const tN2kMsg& m, bool check) {
         // Angles use 0.0001 rad per count: 0.1 gives 1000 (0xE8, 0x03). Course 4.0 gives 40000 =
         // 0x9C40, too big for a signed 16-bit field, so it must be read unsigned, and the
         // unavailable track is 0x7FFF. Limits 0.5 and -0.25 give 5000 and -2500, rate of turn
         // -0.01 goes as -320 (0xFEC0), and heading 1.5 as 15000 = 0x3A98.
         tN2kOnOff rudder_limit, off_heading, off_track, override_;
         tN2kSteeringMode steering;
         tN2kTurnMode turn;
         tN2kHeadingReference ref;
         tN2kRudderDirectionOrder direction;
         double angle, course, track, limit, heading_limit, radius, rot, track_limit, heading;
         if (!ZEL_ParseN2kPGN127237(m, rudder_limit, off_heading, off_track, override_, steering, turn, ref,
                                    direction, angle, course, track, limit, heading_limit, radius, rot, track_limit,
                                    heading))
           return false;
         if (check) {
           EXPECT_EQ(rudder_limit, N2kOnOff_Off);
           EXPECT_EQ(off_heading, N2kOnOff_On);
           EXPECT_EQ(off_track, N2kOnOff_Error);
           EXPECT_EQ(override_, N2kOnOff_Unavailable);
           EXPECT_EQ(steering, N2kSM_HeadingControl);
           EXPECT_EQ(turn, N2kTM_RudderLimitControlled);
           EXPECT_EQ(ref, N2khr_magnetic);
           EXPECT_EQ(direction, N2kRDO_MoveToPort);
           EXPECT_NEAR(angle, 0.1, 1e-9);
           EXPECT_NEAR(course, 4.0, 1e-9);  // beyond pi: read unsigned
           EXPECT_EQ(track, N2kDoubleNA);
           EXPECT_NEAR(limit, 0.5, 1e-9);
           EXPECT_NEAR(heading_limit, -0.25, 1e-9);
           EXPECT_NEAR(radius, 100, 1e-9);
           EXPECT_NEAR(rot, -0.01, 1e-9);
           EXPECT_NEAR(track_limit, 50, 1e-9);
           EXPECT_NEAR(heading, 1.5, 1e-9);
         }
         return true;
       }},
      {"127245 rudder", 127245, 2,
       [](tN2kMsg& m) { SetN2kPGN127245(m, 1, N2kRDO_MoveToStarboard, N2kDoubleNA, -0.05); },
       {0x01, 0xF9, 0xFF, 0x7F, 0x0C, 0xFE, 0xFF, 0xFF},
       [](const tN2kMsg& m, bool check) {
         // Rudder angles are signed counts of 0.0001 rad: position -0.05 is -500 = 0xFE0C, while
         // the unavailable order is 0x7FFF. Two 0xFF bytes end the payload.
         uint8_t instance;
         tN2kRudderDirectionOrder direction;
         double order, position;
         if (!ParseN2kPGN127245(m, instance, direction, order, position)) return false;
         if (check) {
           EXPECT_EQ(instance, 1);
           EXPECT_EQ(direction, N2kRDO_MoveToStarboard);
           EXPECT_EQ(order, N2kDoubleNA);
           EXPECT_NEAR(position, -0.05, 1e-9);
         }
         return true;
       }},
      {"127250 vessel heading", 127250, 2,
       [](tN2kMsg& m) { SetN2kPGN127250(m, 7, 1.0, -0.01, N2kDoubleNA, N2khr_magnetic); },
       {0x07, 0x10, 0x27, 0x9C, 0xFF, 0xFF, 0x7F, 0xFD},
       [](const tN2kMsg& m, bool check) {
         // Heading 1.0 is 10000 = 0x2710 and deviation -0.01 is -100 = 0xFF9C. The last byte,
         // 0xFD, carries the magnetic reference as 01 in its low two bits, with the other bits
         // set.
         uint8_t sid;
         double heading, deviation, variation;
         tN2kHeadingReference ref;
         if (!ParseN2kPGN127250(m, sid, heading, deviation, variation, ref)) return false;
         if (check) {
           EXPECT_EQ(sid, 7);
           EXPECT_NEAR(heading, 1.0, 1e-9);
           EXPECT_NEAR(deviation, -0.01, 1e-9);
           EXPECT_EQ(variation, N2kDoubleNA);
           EXPECT_EQ(ref, N2khr_magnetic);
         }
         return true;
       }},
      {"127251 rate of turn to port", 127251, 2, [](tN2kMsg& m) { SetN2kPGN127251(m, 1, -0.001); },
       {0x01, 0x00, 0x1E, 0xFB, 0xFF},
       [](const tN2kMsg& m, bool check) {
         // Rate of turn is a signed 32-bit count of 3.125e-9 rad/s: -0.001 gives -320000 =
         // 0xFFFB1E00. The 1e-12 tolerance is far below one count, so the count must round-trip
         // exactly.
         uint8_t sid;
         double rot;
         if (!ParseN2kPGN127251(m, sid, rot)) return false;
         if (check) {
           EXPECT_NEAR(rot, -0.001, 1e-12);
         }
         return true;
       }},
      {"127258 magnetic variation", 127258, 6,
       [](tN2kMsg& m) { ZEL_SetN2kPGN127258(m, 2, N2kmagvar_Calc, 19000, 0.1); },
       {0x02, 0xF3, 0x38, 0x4A, 0xE8, 0x03},
       [](const tN2kMsg& m, bool check) {
         // Days 19000 go as 0x38, 0x4A, and variation 0.1 rad goes as 1000 counts of 0.0001.
         uint8_t sid;
         tN2kMagneticVariation source;
         uint16_t days;
         double variation;
         if (!ParseN2kPGN127258(m, sid, source, days, variation)) return false;
         if (check) {
           EXPECT_EQ(sid, 2);
           EXPECT_EQ(source, N2kmagvar_Calc);
           EXPECT_EQ(days, 19000);
           EXPECT_NEAR(variation, 0.1, 1e-9);
         }
         return true;
       }},
      {"127258 standard encoder", 127258, 6, [](tN2kMsg& m) { SetN2kPGN127258(m, 2, N2kmagvar_Calc, 19000, 0.1); },
       {0x02, 0xF3, 0x38, 0x4A, 0xE8, 0x03},
       [](const tN2kMsg& m, bool) {
         // The library encoder must produce the same six bytes as the ZEL one, and the ZEL parser
         // must accept them. Field values are not checked in this case.
         uint8_t sid;
         tN2kMagneticVariation source;
         uint16_t days;
         double variation;
         return ZEL_ParseN2kPGN127258(m, sid, source, days, variation);
       }},
      {"127488 engine rapid", 127488, 2, [](tN2kMsg& m) { ZEL_SetN2kPGN127488(m, 0, 1500, 200000, -5); },
       {0x00, 0x70, 0x17, 0xD0, 0x07, 0xFB, 0xFF, 0xFF},
       [](const tN2kMsg& m, bool check) {
         // Speed is 0.25 rpm per count (1500 → 6000 = 0x1770), boost is 100 Pa per count (200000 →
         // 2000 = 0x07D0), and tilt is a signed byte (-5 → 0xFB).
         uint8_t instance;
         double speed, boost;
         int8_t tilt;
         if (!ZEL_ParseN2kPGN127488(m, instance, speed, boost, tilt)) return false;
         if (check) {
           EXPECT_EQ(instance, 0);
           EXPECT_NEAR(speed, 1500, 1e-9);
           EXPECT_NEAR(boost, 200000, 1e-6);
           EXPECT_EQ(tilt, -5);
         }
         return true;
       }},
      {"127489 engine dynamic", 127489, 2,
       [](tN2kMsg& m) {
         ZEL_SetN2kPGN127489(m, 1, 300000, 350, 353.15, 14.2, 0.015, 3600, N2kDoubleNA, N2kDoubleNA, 0x0005, 50,
                             127);
       },
       {0x01, 0xB8, 0x0B, 0xAC, 0x0D, 0xF3, 0x89, 0x8C, 0x05, 0x96, 0x00, 0x10, 0x0E, 0x00, 0x00, 0xFF, 0xFF,
        0xFF, 0xFF, 0x7F, 0x05, 0x00, 0x00, 0x00, 0x32, 0x7F},
       [](const tN2kMsg& m, bool check) {
         // Oil pressure is 100 Pa per count (300000 → 3000), oil temperature 0.1 K (350 → 3500),
         // coolant 0.01 K (353.15 → 35315), volts 0.01 (14.2 → 1420) and fuel rate 0.0001 (0.015 →
         // 150). Hours are a 32-bit count of whole units (3600). Torque 127 is sent as 0x7F and
         // reads back as N2kInt8NA, so 127 cannot carry a real torque.
         uint8_t instance;
         double oil_p, oil_t, coolant_t, volts, fuel, hours, coolant_p, fuel_p;
         uint16_t status1, status2;
         int8_t load, torque;
         if (!ZEL_ParseN2kPGN127489(m, instance, oil_p, oil_t, coolant_t, volts, fuel, hours, coolant_p, fuel_p,
                                    status1, status2, load, torque))
           return false;
         if (check) {
           EXPECT_EQ(instance, 1);
           EXPECT_NEAR(oil_p, 300000, 1e-6);
           EXPECT_NEAR(oil_t, 350, 1e-9);
           EXPECT_NEAR(coolant_t, 353.15, 1e-9);
           EXPECT_NEAR(volts, 14.2, 1e-9);
           EXPECT_NEAR(fuel, 0.015, 1e-12);
           EXPECT_NEAR(hours, 3600, 1e-9);
           EXPECT_EQ(coolant_p, N2kDoubleNA);
           EXPECT_EQ(fuel_p, N2kDoubleNA);
           EXPECT_EQ(status1, 5);
           EXPECT_EQ(status2, 0);
           EXPECT_EQ(load, 50);
           EXPECT_EQ(torque, N2kInt8NA);
         }
         return true;
       }},
      {"127493 transmission", 127493, 2,
       [](tN2kMsg& m) { ZEL_SetN2kPGN127493(m, 0, N2kTG_Reverse, 250000, 340, 0); },
       {0x00, 0xFE, 0xC4, 0x09, 0x48, 0x0D, 0x00, 0xFF},
       [](const tN2kMsg& m, bool check) {
         // The gear fills the low two bits of the second byte, with the rest set, so reverse gives
         // 0xFE. Pressure is 100 Pa per count (250000 → 2500) and temperature is 0.1 K per count
         // (340 → 3400).
         uint8_t instance, status;
         tN2kTransmissionGear gear;
         double pressure, temperature;
         if (!ZEL_ParseN2kPGN127493(m, instance, gear, pressure, temperature, status)) return false;
         if (check) {
           EXPECT_EQ(gear, N2kTG_Reverse);
           EXPECT_NEAR(pressure, 250000, 1e-6);
           EXPECT_NEAR(temperature, 340, 1e-9);
           EXPECT_EQ(status, 0);
         }
         return true;
       }},
      {"127497 trip fuel", 127497, 5, [](tN2kMsg& m) { ZEL_SetN2kPGN127497(m, 0, 12.345, N2kDoubleNA, 0.5, -0.25); },
       {0x00, 0x39, 0x30, 0xFF, 0x7F, 0x88, 0x13, 0x3C, 0xF6},
       [](const tN2kMsg& m, bool check) {
         // Used fuel is 0.001 per count (12.345 → 12345 = 0x3039). Economy and instantaneous are
         // signed counts of 0.0001 (0.5 → 5000, -0.25 → -2500), and the unavailable average is
         // 0x7FFF.
         uint8_t instance;
         double used, average, economy, instantaneous;
         if (!ZEL_ParseN2kPGN127497(m, instance, used, average, economy, instantaneous)) return false;
         if (check) {
           EXPECT_NEAR(used, 12.345, 1e-9);
           EXPECT_EQ(average, N2kDoubleNA);
           EXPECT_NEAR(economy, 0.5, 1e-9);
           EXPECT_NEAR(instantaneous, -0.25, 1e-9);
         }
         return true;
       }},
      {"127498 engine static", 127498, 5, [](tN2kMsg& m) { ZEL_SetN2kPGN127498(m, 0, 3000, "ABC", "1.2"); },
       {0x00, 0xE0, 0x2E, 0x05, 0x01, 'A', 'B', 'C', 0x05, 0x01, '1', '.', '2'},
       [](const tN2kMsg& m, bool check) {
         // Rated speed is 0.25 rpm per count (3000 → 12000 = 0x2EE0). Both strings use the
         // self-counting form, so "ABC" goes as 0x05, 0x01 plus three characters.
         uint8_t instance;
         double rated;
         char vin[32], software[32];
         size_t vs = sizeof(vin), ss = sizeof(software);
         const bool ok = ZEL_ParseN2kPGN127498(m, instance, rated, vs, vin, ss, software);
         if (check) {
           EXPECT_NEAR(rated, 3000, 1e-9);
           EXPECT_STREQ(vin, "ABC");
           EXPECT_STREQ(software, "1.2");
         }
         return ok;
       }},
      {"127505 fluid level", 127505, 6, [](tN2kMsg& m) { ZEL_SetN2kPGN127505(m, 2, N2kft_Water, 75.5, 0.2); },
       {0x12, 0xBB, 0x49, 0xD0, 0x07, 0x00, 0x00, 0xFF},
       [](const tN2kMsg& m, bool check) {
         // Instance 2 goes in the low nibble of the first byte (0x12) and the fluid type in the
         // high nibble. Level 75.5 is 0.004 per count (18875 = 0x49BB), and capacity 0.2 is a
         // 32-bit count of 0.0001 (2000).
         uint8_t instance;
         tN2kFluidType type;
         double level, capacity;
         if (!ZEL_ParseN2kPGN127505(m, instance, type, level, capacity)) return false;
         if (check) {
           EXPECT_EQ(instance, 2);
           EXPECT_EQ(type, N2kft_Water);
           EXPECT_NEAR(level, 75.5, 1e-9);
           EXPECT_NEAR(capacity, 0.2, 1e-9);
         }
         return true;
       }},
      {"127506 DC detailed status", 127506, 6,
       [](tN2kMsg& m) { ZEL_SetN2kPGN127506(m, 1, 0, N2kDCt_Battery, 80, 95, 3600, 0.05, N2kDoubleNA); },
       {0x01, 0x00, 0x00, 0x50, 0x5F, 0x10, 0x0E, 0x32, 0x00, 0xFF, 0x7F},
       [](const tN2kMsg& m, bool check) {
         // State of charge 80 and health 95 are single bytes. Remaining time 3600 goes as 0x0E10,
         // ripple 0.05 as 50 counts of 0.001, and the unavailable capacity as 0x7FFF.
         uint8_t sid, instance, soc, soh;
         tN2kDCType type;
         double remaining, ripple, capacity;
         if (!ZEL_ParseN2kPGN127506(m, sid, instance, type, soc, soh, remaining, ripple, capacity)) return false;
         if (check) {
           EXPECT_EQ(type, N2kDCt_Battery);
           EXPECT_EQ(soc, 80);
           EXPECT_EQ(soh, 95);
           EXPECT_NEAR(remaining, 3600, 1e-9);
           EXPECT_NEAR(ripple, 0.05, 1e-9);
           EXPECT_EQ(capacity, N2kDoubleNA);
         }
         return true;
       }},
      {"127508 battery status", 127508, 6, [](tN2kMsg& m) { SetN2kPGN127508(m, 1, 12.6, -3.5, N2kDoubleNA, 4); },
       {0x01, 0xEC, 0x04, 0xDD, 0xFF, 0xFF, 0xFF, 0x04},
       [](const tN2kMsg& m, bool check) {
         // Volts 12.6 are 1260 counts of 0.01, and current -3.5 is -35 counts of 0.1 (0xFFDD). The
         // unavailable temperature is 0xFFFF, and the SID comes last.
         uint8_t instance, sid;
         double volts, amps, temperature;
         if (!ParseN2kPGN127508(m, instance, volts, amps, temperature, sid)) return false;
         if (check) {
           EXPECT_EQ(instance, 1);
           EXPECT_NEAR(volts, 12.6, 1e-9);
           EXPECT_NEAR(amps, -3.5, 1e-9);
           EXPECT_EQ(temperature, N2kDoubleNA);
           EXPECT_EQ(sid, 4);
         }
         return true;
       }},
      {"127513 battery configuration", 127513, 6,
       [](tN2kMsg& m) {
         SetN2kPGN127513(m, 0, N2kDCbt_AGM, N2kDCES_Yes, N2kDCbnv_12v, N2kDCbc_LiIon, 360000, 5, 1.25, 95);
       },
       {0x00, 0xD2, 0x11, 0x64, 0x00, 0x05, 0x7D, 0x5F},
       [](const tN2kMsg& m, bool check) {
         // Capacity 360000 is sent as 100, one count per 3600. The Peukert exponent is stored as
         // (exponent - 1) / 0.002, so 1.25 gives 125 = 0x7D.
         uint8_t instance;
         tN2kBatType type;
         tN2kBatEqSupport equal;
         tN2kBatNomVolt volts;
         tN2kBatChem chemistry;
         double capacity, peukert;
         int8_t coefficient, efficiency;
         if (!ParseN2kPGN127513(m, instance, type, equal, volts, chemistry, capacity, coefficient, peukert,
                                efficiency))
           return false;
         if (check) {
           EXPECT_EQ(type, N2kDCbt_AGM);
           EXPECT_EQ(equal, N2kDCES_Yes);
           EXPECT_EQ(volts, N2kDCbnv_12v);
           EXPECT_EQ(chemistry, N2kDCbc_LiIon);
           EXPECT_NEAR(capacity, 360000, 1e-6);
           EXPECT_EQ(coefficient, 5);
           EXPECT_NEAR(peukert, 1.25, 1e-9);
           EXPECT_EQ(efficiency, 95);
         }
         return true;
       }},
      {"127751 DC voltage/current", 127751, 6, [](tN2kMsg& m) { ZEL_SetN2kPGN127751(m, 1, 2, 12.5, -1.0); },
       {0x01, 0x02, 0x7D, 0x00, 0x9C, 0xFF, 0xFF, 0xFF},
       [](const tN2kMsg& m, bool check) {
         // Volts are 0.1 per count (12.5 → 125). Current is a signed three-byte count of 0.01
         // (-1.0 → -100 = 0xFFFF9C), followed by 0xFF.
         uint8_t sid, connection;
         double volts, amps;
         if (!ZEL_ParseN2kPGN127751(m, sid, connection, volts, amps)) return false;
         if (check) {
           EXPECT_EQ(connection, 2);
           EXPECT_NEAR(volts, 12.5, 1e-9);
           EXPECT_NEAR(amps, -1.0, 1e-9);
         }
         return true;
       }},
      {"65286 Maretron fluid flow", 65286, 7,
       [](tN2kMsg& m) { ZEL_SetN2kPGN65286_Maretron(m, 0x9889, 5, 1, N2kft_Fuel, 12.5); },
       {0x89, 0x98, 0x05, 0x01, 0xF0, 0x48, 0xE8, 0x01},
       [](const tN2kMsg& m, bool check) {
         // Flow is a signed three-byte count of 0.0001 (12.5 → 125000 = 0x01E848), placed after
         // the definer, SID, instance and the 0xF0 byte.
         uint16_t definer;
         uint8_t sid, instance;
         tN2kFluidType type;
         double flow;
         if (!ZEL_ParseN2kPGN65286_Maretron(m, definer, sid, instance, type, flow)) return false;
         if (check) {
           EXPECT_EQ(definer, 0x9889);
           EXPECT_EQ(sid, 5);
           EXPECT_EQ(instance, 1);
           EXPECT_EQ(type, N2kft_Fuel);
           EXPECT_NEAR(flow, 12.5, 1e-9);
         }
         return true;
       }},
      {"65287 Maretron trip volume", 65287, 7,
       [](tN2kMsg& m) { ZEL_SetN2kPGN65287_Maretron(m, 0x9889, 0xFF, 1, N2kft_Fuel, 100.5); },
       {0x89, 0x98, 0xFF, 0x01, 0xF0, 0x94, 0x88, 0x01},
       [](const tN2kMsg& m, bool check) {
         // Volume is 0.001 per count in three bytes (100.5 → 100500 = 0x018894), and SID 0xFF is
         // passed through unchanged.
         uint16_t definer;
         uint8_t sid, instance;
         tN2kFluidType type;
         double volume;
         if (!ZEL_ParseN2kPGN65287_Maretron(m, definer, sid, instance, type, volume)) return false;
         if (check) {
           EXPECT_NEAR(volume, 100.5, 1e-9);
         }
         return true;
       }},
      {"128777 windlass", 128777, 4,
       [](tN2kMsg& m) {
         // Values wider than their bit fields are cut down. Rode status 255 keeps two bits and
         // reads back 3, docking status 255 reads back 3, and operating events 255 read back 63.
         windlassData_t d;
         d.ui8_sid = 1;
         d.ui8_windlassIdentifier = 0;
         d.ui8_motionStatus = 1;
         d.ui8_rodeStatus = 255;
         d.f64_rodeCounter = 12.3;
         d.f64_lineSpeed = 0;
         d.ui8_anchorDockingStatus = 255;
         d.ui8_operatingEvents = 255;
         ZEL_SetN2kPGN128777(m, d);
       },
       {0x01, 0x00, 0xFD, 0x7B, 0x00, 0x00, 0x00, 0xFF},
       [](const tN2kMsg& m, bool check) {
         // The third byte, 0xFD, holds motion status 01 in its low two bits with rode status 11
         // above it. Rode counter 12.3 is 123 counts of 0.1. The final 0xFF holds docking status
         // and events, which come back as two and six bits of ones.
         windlassData_t d;
         if (!ZEL_ParseN2kPGN128777(m, d)) return false;
         if (check) {
           EXPECT_EQ(d.ui8_sid, 1);
           EXPECT_EQ(d.ui8_motionStatus, 1);
           EXPECT_EQ(d.ui8_rodeStatus, 3);
           EXPECT_NEAR(d.f64_rodeCounter, 12.3, 1e-9);
           EXPECT_NEAR(d.f64_lineSpeed, 0, 1e-9);
           EXPECT_EQ(d.ui8_anchorDockingStatus, 3);
           EXPECT_EQ(d.ui8_operatingEvents, 63);
         }
         return true;
       }},
  };
  RunPgnCases(cases);
}

// The exponent byte is (exponent - 1) / 0.002 and must fit below 0xFF. 1.504 gives 252 = 0xFC and
// 1.0 gives 0. 1.6 would need 300 and 0.9 a negative count, so both of them, like NA, are sent as
// 0xFF.
TEST(PgnVessel, PeukertOutsideItsRangeIsUnknown) {
  struct Case {
    double exponent;
    uint8_t sent;
  };
  const Case cases[] = {{1.6, 0xFF}, {0.9, 0xFF}, {N2kDoubleNA, 0xFF}, {1.0, 0x00}, {1.504, 0xFC}};
  for (const auto& c : cases) {
    tN2kMsg msg;
    SetN2kPGN127513(msg, 0, N2kDCbt_Gel, N2kDCES_No, N2kDCbnv_12v, N2kDCbc_LeadAcid, N2kDoubleNA, 0, c.exponent, 0);
    // Every case still yields eight bytes, and Data[6] is the exponent byte.
    ASSERT_EQ(msg.DataLen, 8);
    EXPECT_EQ(msg.Data[6], c.sent) << c.exponent;
  }
}

// In counts of 0.0001, 900 needs 9000000, which is beyond a signed 24-bit field. The encoder caps
// it at 0x7FFFF8 (8388600), and -900 at 0x800008 (-8388600), which stay distinct from 0x7FFFFF,
// the NA value.
TEST(PgnVessel, MaretronFlowIsCapped) {
  struct Case {
    double value;
    std::vector<uint8_t> sent;
  };
  const Case cases[] = {{900, {0xF8, 0xFF, 0x7F}},
                        {-900, {0x08, 0x00, 0x80}},
                        {N2kDoubleNA, {0xFF, 0xFF, 0x7F}}};
  for (const auto& c : cases) {
    tN2kMsg msg;
    ZEL_SetN2kPGN65286_Maretron(msg, 0x9889, 1, 0, N2kft_Fuel, c.value);
    // Bytes 5..7 are the flow field, after the definer, SID, instance and type byte.
    EXPECT_EQ(std::vector<uint8_t>(msg.Data + 5, msg.Data + 8), c.sent) << c.value;
  }
  tN2kMsg msg;
  ZEL_SetN2kPGN65286_Maretron(msg, 0x9889, 1, 0, N2kft_Fuel, 900);
  uint16_t definer;
  uint8_t sid, instance;
  tN2kFluidType type;
  double flow;
  ASSERT_TRUE(ZEL_ParseN2kPGN65286_Maretron(msg, definer, sid, instance, type, flow));
  // The capped count 8388600 × 0.0001 reads back as 838.86, not the 900 that was sent.
  EXPECT_NEAR(flow, 838.86, 1e-9);
}

// Only the low two bits of the gear value are kept. 0x7E has 10 there, the same as reverse, so the
// byte comes out 0xFE.
TEST(PgnVessel, GearKeepsOnlyItsTwoBits) {
  tN2kMsg msg;
  ZEL_SetN2kPGN127493(msg, 0, static_cast<tN2kTransmissionGear>(0x7E), N2kDoubleNA, N2kDoubleNA, 0);
  EXPECT_EQ(msg.Data[1], 0xFE);
}

// The header is 3 bytes (instance and rated speed). The VIN is cut so that two bytes remain for
// the software ID's own length and type, leaving 223 - 3 - 2 - 2 = 216 characters and an empty
// software ID.
TEST(PgnVessel, LongVinLeavesRoomForTheSoftwareId) {
  const std::string vin(300, 'V');
  tN2kMsg msg;
  ZEL_SetN2kPGN127498(msg, 0, 3000, vin.c_str(), "SW");
  EXPECT_EQ(msg.DataLen, tN2kMsg::MaxDataLen);
  uint8_t instance;
  double rated;
  char v[256], sw[8];
  size_t vs = sizeof(v), ss = sizeof(sw);
  ASSERT_TRUE(ZEL_ParseN2kPGN127498(msg, instance, rated, vs, v, ss, sw));
  EXPECT_EQ(vs, 223u - 3 - 2 - 2);
  EXPECT_EQ(ss, 0u);
}

// A two-byte payload holds the instance and half of the speed field. The parser still succeeds,
// keeps instance 2 and reports speed, boost and tilt as unavailable.
TEST(PgnVessel, ShortEngineMessageReadsUnknown) {
  uint8_t instance;
  double speed = 0, boost = 0;
  int8_t tilt = 0;
  ASSERT_TRUE(ZEL_ParseN2kPGN127488(MsgFrom(127488, {0x02, 0x70}), instance, speed, boost, tilt));
  EXPECT_EQ(instance, 2);
  EXPECT_EQ(speed, N2kDoubleNA);
  EXPECT_EQ(boost, N2kDoubleNA);
  EXPECT_EQ(tilt, N2kInt8NA);
}
