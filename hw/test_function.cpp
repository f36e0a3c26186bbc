/*
 * Sends a fixed set of test messages. A table pairs each PGN number with a builder that fills the
 * message from constants plus the function's instance and manufacturer code. The constructor makes
 * one tPGN per table row in the same order, so index i of test_pgns and of Test_Messages name the
 * same PGN. SendPGNs walks both arrays together and ignores its value and status. SendWhenDue
 * decides per PGN whether that row's builder runs.
 */
#include "hw/test_function.h"

#include <array>
#include <numbers>

#include "hw/function_support.h"
#include "n2k/pgn_alert.h"
#include "n2k/pgn_engine.h"
#include "n2k/pgn_environment.h"
#include "n2k/pgn_fluid.h"
#include "n2k/pgn_gnss.h"
#include "n2k/pgn_navigation.h"
#include "n2k/pgn_power.h"
#include "n2k/pgn_proprietary.h"
#include "n2k/pgn_steering.h"
#include "n2k/pgn_switch.h"
#include "n2k/pgn_system.h"

namespace {

// What the messages say: a boat motoring north-east off Helsinki in June.
constexpr uint16_t Days = 19900;
// 12:30 UTC expressed as seconds since midnight: 12 * 3600 + 30 * 60 = 45000.
constexpr double Seconds = 12 * 3600 + 30 * 60;
// Position in decimal degrees; the route message below places its destination a small offset from
// here.
constexpr double Latitude = 60.15;
constexpr double Longitude = 24.95;
// Radians per degree. The builders write angles as N * Degree, so 45 * Degree is about 0.785 rad.
constexpr double Degree = std::numbers::pi / 180;
constexpr double Kelvin = 273.15;

// One table row: the PGN number that seeds its tPGN schedule, and a plain function that fills the
// message. The SID comes from the caller's schedule.
struct tTestMessage {
  long pgn;
  void (*build)(tN2kMsg& msg, uint8_t sid, const tTEST_Function& f);
};

// Both alert messages build from this, so they describe the same alert ID and priority. All other
// fields keep their default values.
tN2kAlert TestAlert() {
  tN2kAlert alert;
  alert.AlertID = 1;
  alert.AlertPriority = 1;
  return alert;
}

// Lambdas without captures convert to plain function pointers, which allows the table to be
// constexpr. The order of rows must match test_pgns.
constexpr tTestMessage Test_Messages[] = {
    {65286,
     [](tN2kMsg& m, uint8_t sid, const tTEST_Function& f) {
       ZEL_SetN2kPGN65286_Maretron(m, f.mfg_definercode, sid, f.instance, N2kft_Fuel, 0.012);
     }},
    {65287,
     [](tN2kMsg& m, uint8_t sid, const tTEST_Function& f) {
       ZEL_SetN2kPGN65287_Maretron(m, f.mfg_definercode, sid, f.instance, N2kft_Fuel, 0.125);
     }},
    {126983, [](tN2kMsg& m, uint8_t, const tTEST_Function&) { ZEL_SetN2kPGN126983(m, TestAlert()); }},
    {126985, [](tN2kMsg& m, uint8_t,
                const tTEST_Function&) { ZEL_SetN2kPGN126985(m, TestAlert(), 0, "Test alert", "Engine room"); }},
    {126992, [](tN2kMsg& m, uint8_t sid, const tTEST_Function&) { SetN2kPGN126992(m, sid, Days, Seconds); }},
    {127237,
     [](tN2kMsg& m, uint8_t, const tTEST_Function&) {
       ZEL_SetN2kPGN127237(m, N2kOnOff_Off, N2kOnOff_Off, N2kOnOff_Off, N2kOnOff_Off, N2kSM_HeadingControl,
                           N2kTM_RudderLimitControlled, N2khr_true, N2kRDO_NoDirectionOrder, 2 * Degree, 45 * Degree,
                           45 * Degree, 30 * Degree, 10 * Degree, N2kDoubleNA, N2kDoubleNA, N2kDoubleNA, 44 * Degree);
     }},
    {127245,
     [](tN2kMsg& m, uint8_t, const tTEST_Function& f) {
       SetN2kPGN127245(m, f.instance, N2kRDO_NoDirectionOrder, N2kDoubleNA, 2 * Degree);
     }},
    {127250, [](tN2kMsg& m, uint8_t sid,
                const tTEST_Function&) { SetN2kPGN127250(m, sid, 44 * Degree, N2kDoubleNA, 9 * Degree, N2khr_true); }},
    {127251, [](tN2kMsg& m, uint8_t sid, const tTEST_Function&) { SetN2kPGN127251(m, sid, 0.5 * Degree); }},
    {127258, [](tN2kMsg& m, uint8_t sid,
                const tTEST_Function&) { ZEL_SetN2kPGN127258(m, sid, N2kmagvar_WMM2020, Days, 9 * Degree); }},
    {127488, [](tN2kMsg& m, uint8_t, const tTEST_Function& f) { ZEL_SetN2kPGN127488(m, f.instance, 1800, 0, 0); }},
    {127489,
     [](tN2kMsg& m, uint8_t, const tTEST_Function& f) {
       // Engine values are in SI units: temperatures in kelvin, and hours given as seconds, so
       // 1234 h is 4,442,400 s.
       ZEL_SetN2kPGN127489(m, f.instance, 350000, Kelvin + 90, Kelvin + 82, 14.1, 0.012, 1234 * 3600.0, 120000,
                           N2kDoubleNA, 0, 45, 40);
     }},
    {127493,
     [](tN2kMsg& m, uint8_t, const tTEST_Function& f) {
       ZEL_SetN2kPGN127493(m, f.instance, N2kTG_Forward, 1500000, Kelvin + 60, 0);
     }},
    {127497,
     [](tN2kMsg& m, uint8_t, const tTEST_Function& f) {
       ZEL_SetN2kPGN127497(m, f.instance, 0.125, 0.011, N2kDoubleNA, N2kDoubleNA);
     }},
    {127498, [](tN2kMsg& m, uint8_t,
                const tTEST_Function& f) { ZEL_SetN2kPGN127498(m, f.instance, 3000, "TEST0000000000001", "1.0"); }},
    {127501,
     [](tN2kMsg& m, uint8_t, const tTEST_Function& f) {
       // Every switch starts unavailable; then switch 1 is set on and switch 2 off, so only those
       // two report a state.
       tN2kBinaryStatus bank = N2kBinaryStatusAllUnavailable;
       N2kSetStatusBinaryOnStatus(bank, N2kOnOff_On, 1);
       N2kSetStatusBinaryOnStatus(bank, N2kOnOff_Off, 2);
       ZEL_SetN2kPGN127501(m, f.instance, bank);
     }},
    {127505,
     [](tN2kMsg& m, uint8_t, const tTEST_Function& f) { ZEL_SetN2kPGN127505(m, f.instance, N2kft_Fuel, 62.5, 0.2); }},
    {127508, [](tN2kMsg& m, uint8_t sid,
                const tTEST_Function& f) { SetN2kPGN127508(m, f.instance, 12.8, -4.5, Kelvin + 22, sid); }},
    {127751,
     [](tN2kMsg& m, uint8_t sid, const tTEST_Function& f) { ZEL_SetN2kPGN127751(m, sid, f.instance, 12.8, -4.5); }},
    {128259, [](tN2kMsg& m, uint8_t sid, const tTEST_Function&) { SetN2kPGN128259(m, sid, 3.1, 3.3); }},
    {128267, [](tN2kMsg& m, uint8_t sid, const tTEST_Function&) { SetN2kPGN128267(m, sid, 12.4, 0.5); }},
    {128275, [](tN2kMsg& m, uint8_t, const tTEST_Function&) { SetN2kPGN128275(m, Days, Seconds, 185200, 9260); }},
    {129025, [](tN2kMsg& m, uint8_t, const tTEST_Function&) { ZEL_SetN2kPGN129025(m, Latitude, Longitude); }},
    {129026,
     [](tN2kMsg& m, uint8_t sid, const tTEST_Function&) { ZEL_SetN2kPGN129026(m, sid, N2khr_true, 45 * Degree, 3.3); }},
    {129029,
     [](tN2kMsg& m, uint8_t sid, const tTEST_Function&) {
       ZEL_SetN2kPGN129029(m, sid, Days, Seconds, Latitude, Longitude, 12.0, N2kGNSSt_GPS, N2kGNSSm_GNSSfix, 9, 0.9,
                           1.6, 17.5, 0, nullptr);
     }},
    {129033, [](tN2kMsg& m, uint8_t, const tTEST_Function&) { ZEL_SetN2kPGN129033(m, Days, Seconds, 180); }},
    {129044, [](tN2kMsg& m, uint8_t, const tTEST_Function&) { ZEL_SetN2kPGN129044(m, "W84", 0, 0, 0, "W84"); }},
    {129283, [](tN2kMsg& m, uint8_t sid,
                const tTEST_Function&) { ZEL_SetN2kPGN129283(m, sid, N2kxtem_Autonomous, false, 12.5); }},
    {129284,
     [](tN2kMsg& m, uint8_t sid, const tTEST_Function&) {
       // The arrival time is 600 s after the test time, and the destination lies slightly
       // north-east of the test position.
       ZEL_SetN2kPGN129284(m, sid, 1852, N2khr_true, false, false, N2kdct_GreatCircle, Seconds + 600, Days, 45 * Degree,
                           46 * Degree, 1, 2, Latitude + 0.012, Longitude + 0.024, 3.1);
     }},
    {129291, [](tN2kMsg& m, uint8_t sid,
                const tTEST_Function&) { ZEL_SetN2kPGN129291(m, sid, N2khr_true, 200 * Degree, 0.3); }},
    {129539, [](tN2kMsg& m, uint8_t sid,
                const tTEST_Function&) { ZEL_SetN2kPGN129539(m, sid, N2kGNSSdm_Auto, N2kGNSSdm_3D, 0.9, 1.2, 0.8); }},
    {129540,
     [](tN2kMsg& m, uint8_t sid, const tTEST_Function&) {
       // A single satellite, filled in here and passed by address with a count of one.
       tSatelliteInfo satellite;
       satellite.PRN = 12;
       satellite.Elevation = 40 * Degree;
       satellite.Azimuth = 120 * Degree;
       satellite.SNR = 42;
       satellite.UsageStatus = N2kDD124_UsedInSolutionWithoutDifferentialCorrections;
       ZEL_SetN2kPGN129540(m, sid, 0, 1, &satellite);
     }},
    {130306, [](tN2kMsg& m, uint8_t sid,
                const tTEST_Function&) { ZEL_SetN2kPGN130306(m, sid, 6.2, 35 * Degree, N2kWind_Apparent); }},
    {130310, [](tN2kMsg& m, uint8_t sid,
                const tTEST_Function&) { SetN2kPGN130310(m, sid, Kelvin + 16.5, Kelvin + 21, 101300); }},
    {130311,
     [](tN2kMsg& m, uint8_t sid, const tTEST_Function&) {
       SetN2kPGN130311(m, sid, N2kts_OutsideTemperature, Kelvin + 21, N2khs_OutsideHumidity, 65, 101300);
     }},
    {130312,
     [](tN2kMsg& m, uint8_t sid, const tTEST_Function& f) {
       SetN2kPGN130312(m, sid, f.instance, N2kts_EngineRoomTemperature, Kelvin + 35, N2kDoubleNA);
     }},
    {130313,
     [](tN2kMsg& m, uint8_t sid, const tTEST_Function& f) {
       SetN2kPGN130313(m, sid, f.instance, N2khs_InsideHumidity, 55, N2kDoubleNA);
     }},
    {130314, [](tN2kMsg& m, uint8_t sid,
                const tTEST_Function& f) { SetN2kPGN130314(m, sid, f.instance, N2kps_Atmospheric, 101300); }},
    {130316,
     [](tN2kMsg& m, uint8_t sid, const tTEST_Function& f) {
       ZEL_SetN2kPGN130316(m, sid, f.instance, N2kts_ExhaustGasTemperature, Kelvin + 420, N2kDoubleNA);
     }},
    {130578,
     [](tN2kMsg& m, uint8_t, const tTEST_Function&) { ZEL_SetN2kPGN130578(m, 3.1, 0.1, 3.3, 0.2, 0.05, 0.06); }},
    {130840,
     [](tN2kMsg& m, uint8_t, const tTEST_Function& f) {
       ZEL_SetN2kPGN130840_Maretron(m, f.mfg_definercode, f.instance, N2kDF_RotationalRate, 1800);
     }},
};
// The row count is fixed at 41, so adding or removing a row fails the build until this number
// changes too.
static_assert(std::size(Test_Messages) == 41);

}  // namespace

// SendPGNs passes *this to every builder, so instance and mfg_definercode must be read here before
// any message is built.
tTEST_Function::tTEST_Function() : instance(ByteSetting("instance")), mfg_definercode(MfgDefinerCodeSetting()) {
  // Reserving space avoids regrowth. Each tPGN is constructed from its row's PGN number, keeping
  // table order.
  test_pgns.reserve(std::size(Test_Messages));
  for (const tTestMessage& test : Test_Messages) test_pgns.emplace_back(test.pgn);
}

// Value and status are ignored because every message has fixed contents.
void tTEST_Function::SendPGNs(double, uint8_t) {
  for (size_t i = 0; i < test_pgns.size(); ++i) {
    // Fixed contents never change: an on-demand one goes out once.
    if (test_pgns[i].send_on_state_change && !test_pgns[i].never_sent) continue;
    // The same index i selects the schedule and the builder. The builder draws its SID from that
    // PGN's schedule and reads instance and manufacturer code from this function.
    SendWhenDue(test_pgns[i], [&](tN2kMsg& msg) { Test_Messages[i].build(msg, test_pgns[i].Next_SID(), *this); });
  }
}
