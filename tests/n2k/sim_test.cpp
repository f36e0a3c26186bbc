/*
 * Tests the simulated NMEA 2000 devices by ticking each one on a manual clock in 1 ms steps and
 * collecting every message it hands to the send callback. A table of kinds lists each kind's PGNs
 * with their periods and the NAME fields its node must carry. Parameterized tests check the count
 * of each PGN over a window, how the rate scales those counts, decoded value ranges and
 * smoothness, and the node identity that ConfigureSimNode sets. Further tests cover instance
 * fields, unique numbers and late ticks, and the AIS receiver, whose messages are grouped by the
 * MMSI read back from each payload.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <vector>

#include "core/clock.h"
#include "n2k/socketcan_node.h"
#include "n2k/pgn_engine.h"
#include "n2k/pgn_environment.h"
#include "n2k/pgn_fluid.h"
#include "n2k/pgn_gnss.h"
#include "n2k/pgn_navigation.h"
#include "n2k/pgn_power.h"
#include "n2k/pgn_steering.h"
#include "n2k/pgn_system.h"
#include "n2k/sim/sim_ais.h"
#include "n2k/sim/sim_device.h"

namespace {

using zel::sim::tSimDevice;
using zel::sim::tSimKind;

// Used both to wrap angles in radians and to turn degrees into radians for the cosine of the
// latitude.
constexpr double TwoPi = 6.283185307179586;
// An angle a hair under 2 pi rounds to the field's next step, 6.2832.
constexpr double AngleLimit = TwoPi + 0.5e-4;
// A whole number of periods of every message at rates 1 and 10.
constexpr int Window_ms = 30000;

// One PGN a kind sends and its period at rate 1; the AIS identity case passes a period of 0
// because ExpectIdentity reads only the PGN.
struct tExpected {
  uint32_t pgn;
  uint32_t period_ms;
};

// The name must equal both device.Info().name and the name SimKindFromName accepts, and it also
// becomes the test name suffix; function and device_class are compared with the node's NAME
// fields.
struct tKindCase {
  tSimKind kind;
  const char* name;
  uint8_t function;
  uint8_t device_class;
  std::vector<tExpected> messages;
};

// A function-local static builds the table once, on first use, so ValuesIn and the test name
// generator both see the same vectors.
const std::vector<tKindCase>& KindCases() {
  static const std::vector<tKindCase> cases = {
      {tSimKind::GNSS, "gnss", 145, 60, {{129025, 250}, {129026, 250}, {129029, 1000}, {126992, 1000}}},
      {tSimKind::Compass, "compass", 140, 60, {{127250, 100}}},
      {tSimKind::Wind, "wind", 130, 85, {{130306, 100}}},
      {tSimKind::Depth, "depth", 130, 60, {{128267, 1000}}},
      {tSimKind::Engine, "engine", 140, 50, {{127488, 100}, {127489, 500}}},
      {tSimKind::Tank, "tank", 150, 75, {{127505, 2500}}},
      {tSimKind::Temperature, "temperature", 130, 75, {{130312, 2000}}},
      {tSimKind::Battery, "battery", 170, 35, {{127508, 1500}}},
      {tSimKind::Plotter, "plotter", 130, 120, {{129283, 1000}, {129284, 1000}, {129285, 5000}, {127237, 1000}}},
  };
  return cases;
}

// Runs the device for the window in 1 ms steps of the manual clock.
std::vector<tN2kMsg> RunFor(tSimDevice& device, zel::tManualClock& clock, int window_ms = Window_ms) {
  // Ticks fall at t0, t0+1, ..., t0+window_ms-1, each before the clock moves, so a message due
  // exactly at t0+window_ms is not collected.
  std::vector<tN2kMsg> sent;
  // Every message is kept as a copy, and the callback always reports success, so the device never
  // sees a failed send.
  const zel::sim::tSimSend send = [&sent](const tN2kMsg& msg) {
    sent.push_back(msg);
    return true;
  };
  for (int ms = 0; ms < window_ms; ++ms) {
    device.Tick(millis(), send);
    clock.Advance(std::chrono::milliseconds(1));
  }
  return sent;
}

// An ordered map lets the tests compare whole maps, so an extra PGN, a missing PGN or a wrong
// count all fail the same EXPECT_EQ.
std::map<uint32_t, int> CountByPGN(const std::vector<tN2kMsg>& sent) {
  std::map<uint32_t, int> counts;
  for (const tN2kMsg& msg : sent) ++counts[msg.PGN];
  return counts;
}

// Decodes one message, checks its ranges and the instance field where the PGN
// has one, and returns the quantity whose smoothness is checked.
struct tDecoded {
  // False only for a PGN the switch does not know, after the failure has been recorded.
  bool ok;
  double value;
  double max_step;  // largest plausible change between two messages
  // True where value is an angle in radians, so Step measures the difference around the circle.
  bool angle;
  bool moves = true;  // false: must stay as it is
};

// Shortest difference on the circle for two angles in [0, 2 pi): for 0.1 and 6.2, d is 6.1 and the
// result is 2 pi minus 6.1, about 0.18.
double AngleBetween(double a, double b) {
  const double d = std::fabs(a - b);
  return std::fmin(d, TwoPi - d);
}

// Each case parses the message, checks every field with EXPECTs so a single message reports all
// its faults at once, and picks one field as the value for the smoothness test; the instance
// argument is compared only for the engine, tank, temperature and battery PGNs.
tDecoded DecodeAndCheck(const tN2kMsg& msg, uint8_t instance) {
  switch (msg.PGN) {
    case 129025: {
      double lat = 0, lon = 0;
      EXPECT_TRUE(ZEL_ParseN2kPGN129025(msg, lat, lon));
      EXPECT_NEAR(lat, 60.15, 0.01);
      EXPECT_NEAR(lon, 24.95, 0.01);
      // Latitude changes by no more than 1e-4 degrees between two 250 ms fixes.
      return {true, lat, 1e-4, false};
    }
    case 129026: {
      uint8_t sid = 0;
      tN2kHeadingReference ref{};
      double cog = 0, sog = 0;
      EXPECT_TRUE(ZEL_ParseN2kPGN129026(msg, sid, ref, cog, sog));
      EXPECT_EQ(ref, N2khr_true);
      EXPECT_GE(cog, 0);
      EXPECT_LT(cog, AngleLimit);
      EXPECT_GE(sog, 0);
      EXPECT_LE(sog, 8);  // a harbour, not a race
      // Course is only range-checked; speed over ground is the value followed, at most 0.5 between
      // messages.
      return {true, sog, 0.5, false};
    }
    case 129029: {
      uint8_t sid = 0, satellites = 0, stations = 0;
      uint16_t days = 0;
      double seconds = 0, lat = 0, lon = 0, alt = 0, hdop = 0, pdop = 0, geoid = 0;
      tN2kGNSStype type{};
      tN2kGNSSmethod method{};
      tN2kGNSSReferenceStation station[2];
      EXPECT_TRUE(ZEL_ParseN2kPGN129029(msg, sid, days, seconds, lat, lon, alt, type, method, satellites, hdop, pdop,
                                        geoid, stations, station, 2));
      EXPECT_GT(days, 19000);  // after 2022
      EXPECT_GE(seconds, 0);
      EXPECT_LT(seconds, 86400);
      EXPECT_NEAR(lat, 60.15, 0.01);
      EXPECT_NEAR(lon, 24.95, 0.01);
      EXPECT_EQ(method, N2kGNSSm_GNSSfix);
      EXPECT_GE(satellites, 4);
      EXPECT_LE(satellites, 14);
      EXPECT_GT(hdop, 0);
      EXPECT_LT(hdop, 2);
      EXPECT_GE(pdop, hdop);
      return {true, lon, 1e-3, false};
    }
    case 126992: {
      uint8_t sid = 0;
      uint16_t date = 0;
      double time = 0;
      tN2kTimeSource source{};
      EXPECT_TRUE(ParseN2kPGN126992(msg, sid, date, time, source));
      EXPECT_GT(date, 19000);
      EXPECT_LT(time, 86400);
      EXPECT_EQ(source, N2ktimes_GPS);
      // Date and time are folded into one count of seconds so that midnight is no jump: date 19500
      // at 86399.9 s followed by 19501 at 0.1 s differ by 0.2.
      return {true, date * 86400.0 + time, 2, false};
    }
    case 127250: {
      uint8_t sid = 0;
      double heading = 0, deviation = 0, variation = 0;
      tN2kHeadingReference ref{};
      EXPECT_TRUE(ParseN2kPGN127250(msg, sid, heading, deviation, variation, ref));
      EXPECT_GE(heading, 0);
      EXPECT_LT(heading, AngleLimit);
      EXPECT_EQ(ref, N2khr_magnetic);
      EXPECT_NEAR(variation, 0.16, 0.01);
      // The only case marked as an angle, so a heading going from 6.27 to 0.01 counts as a small
      // step.
      return {true, heading, 0.05, true};
    }
    case 130306: {
      uint8_t sid = 0;
      double speed = 0, angle = 0;
      tN2kWindReference ref{};
      EXPECT_TRUE(ZEL_ParseN2kPGN130306(msg, sid, speed, angle, ref));
      EXPECT_GE(speed, 0);
      EXPECT_LE(speed, 20);
      EXPECT_GE(angle, 0);
      EXPECT_LT(angle, AngleLimit);
      EXPECT_EQ(ref, N2kWind_Apparent);
      return {true, speed, 0.5, false};
    }
    case 128267: {
      uint8_t sid = 0;
      double depth = 0, offset = 0, range = 0;
      EXPECT_TRUE(ParseN2kPGN128267(msg, sid, depth, offset, range));
      EXPECT_GE(depth, 5);
      EXPECT_LE(depth, 25);
      EXPECT_NEAR(offset, 0.4, 0.001);
      return {true, depth, 0.5, false};
    }
    case 127488: {
      uint8_t engine = 0xFF;
      double rpm = 0, boost = 0;
      int8_t trim = 0;
      EXPECT_TRUE(ZEL_ParseN2kPGN127488(msg, engine, rpm, boost, trim));
      EXPECT_EQ(engine, instance);
      EXPECT_GE(rpm, 1000);
      EXPECT_LE(rpm, 2600);
      EXPECT_GT(boost, 0);
      EXPECT_LT(boost, 200000);
      // RPM may change by at most 50 between two 100 ms messages.
      return {true, rpm, 50, false};
    }
    case 127489: {
      uint8_t engine = 0xFF;
      double oil_pa = 0, oil_k = 0, coolant_k = 0, alternator_v = 0, fuel_m3h = 0, hours_s = 0, coolant_pa = 0,
             fuel_pa = 0;
      uint16_t status1 = 0, status2 = 0;
      int8_t load = 0, torque = 0;
      EXPECT_TRUE(ZEL_ParseN2kPGN127489(msg, engine, oil_pa, oil_k, coolant_k, alternator_v, fuel_m3h, hours_s,
                                        coolant_pa, fuel_pa, status1, status2, load, torque));
      EXPECT_EQ(engine, instance);
      EXPECT_GT(oil_pa, 200000);
      EXPECT_LT(oil_pa, 600000);
      EXPECT_GT(oil_k, 330);
      EXPECT_LT(oil_k, 390);
      EXPECT_GT(coolant_k, 330);
      EXPECT_LT(coolant_k, 380);
      EXPECT_GT(alternator_v, 13);
      EXPECT_LT(alternator_v, 15);
      EXPECT_GT(fuel_m3h, 0);
      EXPECT_LT(fuel_m3h, 0.1);
      EXPECT_GT(hours_s, 3600);
      EXPECT_GE(load, 0);
      EXPECT_LE(load, 100);
      // Engine hours are the value followed: at most 2 s of change between messages sent 500 ms
      // apart.
      return {true, hours_s, 2, false};
    }
    case 127505: {
      uint8_t tank = 0xFF;
      tN2kFluidType type{};
      double level = 0, capacity = 0;
      EXPECT_TRUE(ZEL_ParseN2kPGN127505(msg, tank, type, level, capacity));
      EXPECT_EQ(tank, instance);
      EXPECT_GE(level, 0);
      EXPECT_LE(level, 100);
      EXPECT_GT(capacity, 0);
      EXPECT_LT(capacity, 5);
      return {true, level, 1, false};
    }
    case 130312: {
      uint8_t sid = 0, temp_instance = 0xFF;
      tN2kTempSource source{};
      double actual = 0, set = 0;
      EXPECT_TRUE(ParseN2kPGN130312(msg, sid, temp_instance, source, actual, set));
      EXPECT_EQ(temp_instance, instance);
      EXPECT_GT(actual, 270);
      EXPECT_LT(actual, 330);
      return {true, actual, 0.5, false};
    }
    case 127508: {
      uint8_t battery = 0xFF, sid = 0;
      double volts = 0, amps = 0, kelvin = 0;
      EXPECT_TRUE(ParseN2kPGN127508(msg, battery, volts, amps, kelvin, sid));
      EXPECT_EQ(battery, instance);
      EXPECT_GT(volts, 11.5);
      EXPECT_LT(volts, 14.5);
      EXPECT_GT(amps, -50);
      EXPECT_LT(amps, 50);
      EXPECT_GT(kelvin, 270);
      EXPECT_LT(kelvin, 320);
      return {true, volts, 0.1, false};
    }
    case 129283: {
      uint8_t sid = 0;
      tN2kXTEMode mode{};
      bool terminated = true;
      double xte = 0;
      EXPECT_TRUE(ZEL_ParseN2kPGN129283(msg, sid, mode, terminated, xte));
      EXPECT_EQ(mode, N2kxtem_Autonomous);
      EXPECT_FALSE(terminated);
      EXPECT_LE(std::fabs(xte), 12.01);
      return {true, xte, 1, false};
    }
    case 129284: {
      uint8_t sid = 0;
      double distance = 0, eta_time = 0, origin_bearing = 0, position_bearing = 0, origin = 0, destination = 0,
             lat = 0, lon = 0, closing = 0;
      tN2kHeadingReference ref{};
      bool perpendicular = true, arrival = true;
      tN2kDistanceCalculationType calculation{};
      int16_t eta_date = 0;
      EXPECT_TRUE(ZEL_ParseN2kPGN129284(msg, sid, distance, ref, perpendicular, arrival, calculation, eta_time,
                                        eta_date, origin_bearing, position_bearing, origin, destination, lat, lon,
                                        closing));
      EXPECT_GE(distance, 0);
      EXPECT_LT(distance, 10000);
      // The arrival flag must switch exactly at 50: set below it and clear at or above it.
      EXPECT_EQ(arrival, distance < 50);
      EXPECT_EQ(ref, N2khr_true);
      EXPECT_GT(eta_date, 19000);
      EXPECT_GE(eta_time, 0);
      EXPECT_LT(eta_time, 86400);
      EXPECT_LE(AngleBetween(origin_bearing, position_bearing), 0.25);  // back to the track, not away from it
      EXPECT_GE(origin, 1);
      EXPECT_LE(origin, 4);
      // The destination is the next of four waypoints, wrapping: origin 4 gives 4 % 4 + 1 = 1.
      EXPECT_EQ(destination, static_cast<int>(origin) % 4 + 1);
      EXPECT_NEAR(lat, 60.15, 0.1);
      EXPECT_NEAR(lon, 24.95, 0.2);
      EXPECT_NEAR(closing, 4, 0.5);
      return {true, closing, 0.1, false};
    }
    case 129285: {
      uint16_t start = 0, items = 0, database = 0, route = 0;
      tN2kNavigationDirection direction{};
      tN2kGenericStatusPair supplementary{};
      char name[N2kMaxRouteNameLen + 1];
      size_t name_size = sizeof name;
      tN2kRouteWaypoint waypoints[8];
      EXPECT_TRUE(ZEL_ParseN2kPGN129285(msg, start, items, database, route, direction, supplementary, name_size, name,
                                        waypoints, 8));
      EXPECT_STREQ(name, "Harbour loop");
      EXPECT_EQ(direction, N2kdir_Forward);
      EXPECT_EQ(items, 4);
      for (uint16_t i = 0; i < items; ++i) {
        EXPECT_EQ(waypoints[i].ID, i + 1);
        EXPECT_GT(std::strlen(waypoints[i].Name), 0U);
        EXPECT_NEAR(waypoints[i].Latitude, 60.15, 0.1);
        EXPECT_NEAR(waypoints[i].Longitude, 24.95, 0.2);
      }
      // Any change in the first latitude or the last longitude changes this sum, and with a
      // max_step of 0 and moves false the route must repeat unchanged in every message.
      return {true, waypoints[0].Latitude + waypoints[items - 1].Longitude, 0, false, false};
    }
    case 127237: {
      tN2kOnOff rudder_limit{}, off_heading{}, off_track{}, override_{};
      tN2kSteeringMode steering{};
      tN2kTurnMode turn{};
      tN2kHeadingReference ref{};
      tN2kRudderDirectionOrder direction{};
      double rudder = 0, steer = 0, track = 0, rudder_limit_rad = 0, off_heading_rad = 0, radius = 0, rate = 0,
             off_track_m = 0, heading = 0;
      EXPECT_TRUE(ZEL_ParseN2kPGN127237(msg, rudder_limit, off_heading, off_track, override_, steering, turn, ref,
                                        direction, rudder, steer, track, rudder_limit_rad, off_heading_rad, radius,
                                        rate, off_track_m, heading));
      EXPECT_EQ(steering, N2kSM_TrackControl);
      EXPECT_EQ(ref, N2khr_true);
      EXPECT_EQ(override_, N2kOnOff_Off);
      EXPECT_LE(std::fabs(rudder), 0.05);
      EXPECT_LE(std::fabs(rudder), rudder_limit_rad);
      // The direction order follows the sign of the rudder angle, and zero counts as starboard.
      EXPECT_EQ(direction, rudder >= 0 ? N2kRDO_MoveToStarboard : N2kRDO_MoveToPort);
      EXPECT_LE(AngleBetween(steer, track), 0.25);
      EXPECT_LE(AngleBetween(heading, steer), 0.05);
      EXPECT_EQ(off_track_m, 50);
      return {true, rudder, 0.02, false};
    }
    default:
      ADD_FAILURE() << "unexpected PGN " << msg.PGN;
      return {false, 0, 0, false};
  }
}

// Plain absolute difference unless the value is an angle.
double Step(double a, double b, bool angle) { return angle ? AngleBetween(a, b) : std::fabs(a - b); }

// Lets gtest print a case by its name rather than by its bytes.
void PrintTo(const tKindCase& c, std::ostream* os) { *os << c.name; }

// Each test gets its own scoped manual clock, so RunFor's millis() and Advance work on the same
// clock.
class SimDevice : public ::testing::TestWithParam<tKindCase> {
 protected:
  zel::tScopedManualClock clock;
};

TEST_P(SimDevice, SendsEachPGNAtItsRate) {
  const tKindCase& c = GetParam();
  tSimDevice device(c.kind, 0, 7);
  const auto counts = CountByPGN(RunFor(device, clock));
  std::map<uint32_t, int> expected;
  // For example, the compass sends 127250 every 100 ms, which gives 30000 / 100 = 300 messages.
  for (const tExpected& m : c.messages) expected[m.pgn] = Window_ms / static_cast<int>(m.period_ms);
  EXPECT_EQ(counts, expected);
}

TEST_P(SimDevice, RateMultipliesTheCount) {
  const tKindCase& c = GetParam();
  tSimDevice device(c.kind, 0, 7, 10);
  const auto counts = CountByPGN(RunFor(device, clock));
  std::map<uint32_t, int> expected;
  // For example, at rate 10 the tank's 2500 ms period gives 10 * 30000 / 2500 = 120 messages.
  for (const tExpected& m : c.messages) expected[m.pgn] = 10 * Window_ms / static_cast<int>(m.period_ms);
  EXPECT_EQ(counts, expected);
}

TEST_P(SimDevice, ValuesDecodeIntoPlausibleRangesAndMoveSmoothly) {
  const tKindCase& c = GetParam();
  // Instance 2 rather than 0, so that the instance checks in DecodeAndCheck compare against a
  // value that is not zero.
  tSimDevice device(c.kind, 2, 7);
  std::map<uint32_t, std::vector<tDecoded>> by_pgn;
  // Long enough for the slow waves to move every quantity.
  for (const tN2kMsg& msg : RunFor(device, clock, 120000)) {
    const tDecoded d = DecodeAndCheck(msg, 2);
    // The unknown PGN has already been reported, and its value means nothing.
    if (!d.ok) return;
    by_pgn[msg.PGN].push_back(d);
  }
  for (const auto& [pgn, values] : by_pgn) {
    // A step needs at least two messages of the PGN.
    ASSERT_GE(values.size(), 2U);
    double lowest = values[0].value, highest = values[0].value, largest_step = 0;
    for (size_t i = 1; i < values.size(); ++i) {
      lowest = std::fmin(lowest, values[i].value);
      highest = std::fmax(highest, values[i].value);
      largest_step = std::fmax(largest_step, Step(values[i].value, values[i - 1].value, values[i].angle));
    }
    // Every message of one PGN comes from the same switch case, so the first value's flags hold
    // for all of them.
    if (values[0].moves) {
      EXPECT_GT(highest, lowest) << pgn << " never changes";
    }
    // Steps are measured only between consecutive messages of the same PGN, in the order they were
    // sent.
    EXPECT_LE(largest_step, values[0].max_step) << pgn << " jumps";
  }
}

// Builds a device with instance 9, lets ConfigureSimNode set up a node with source address 42, and
// checks the node's mode, NAME fields, product model prefix and list of transmitted PGNs against
// the case.
void ExpectIdentity(const tKindCase& c) {
  tSimDevice device(c.kind, 9, 7);
  EXPECT_STREQ(device.Info().name, c.name);
  // ASSERT stops here, so a name that maps to another kind does not go on to produce a cascade of
  // identity failures.
  ASSERT_EQ(zel::sim::SimKindFromName(c.name), c.kind);

  tNMEA2000_SocketCAN node;
  zel::sim::ConfigureSimNode(node, device, 42);
  EXPECT_EQ(node.GetMode(), N2km_ListenAndNode);
  EXPECT_EQ(node.GetN2kSource(), 42);
  const tN2kDeviceInformation& name = node.GetDeviceInformation();
  EXPECT_EQ(name.GetUniqueNumber(), device.UniqueNumber());
  EXPECT_EQ(name.GetManufacturerCode(), 2046);
  EXPECT_EQ(name.GetDeviceFunction(), c.function);
  EXPECT_EQ(name.GetDeviceClass(), c.device_class);
  EXPECT_EQ(name.DeviceInstance(), 9);
  EXPECT_EQ(name.GetIndustryGroup(), 4);
  EXPECT_EQ(std::strncmp(node.GetProductInformation().N2kModelID, "ZEL Sim ", 8), 0);
  // Each PGN the kind sends must be registered as transmitted by the node.
  for (const tExpected& m : c.messages) EXPECT_TRUE(node.IsTxPGN(m.pgn)) << m.pgn;
}

TEST_P(SimDevice, IdentityFollowsTheKind) { ExpectIdentity(GetParam()); }

// The generator names each instantiated test after the kind, e.g.
// Kinds/SimDevice.SendsEachPGNAtItsRate/gnss.
INSTANTIATE_TEST_SUITE_P(Kinds, SimDevice, ::testing::ValuesIn(KindCases()),
                         [](const ::testing::TestParamInfo<tKindCase>& info) { return std::string(info.param.name); });

// The instance field of the PGNs that have one, for the first message of each.
std::map<uint32_t, int> InstanceFields(tSimKind kind, uint8_t instance, zel::tManualClock& clock) {
  // Runs a 3000 ms window, long enough here for each PGN of these four kinds to appear at least
  // once, and emplace keeps the field from the first message of each PGN only.
  tSimDevice device(kind, instance, 7);
  std::map<uint32_t, int> fields;
  for (const tN2kMsg& msg : RunFor(device, clock, 3000)) {
    uint8_t field = 0xFF, sid = 0;
    double d1 = 0, d2 = 0, d3 = 0, d4 = 0, d5 = 0, d6 = 0, d7 = 0, d8 = 0;
    uint16_t s1 = 0, s2 = 0;
    int8_t i1 = 0, i2 = 0;
    tN2kFluidType fluid{};
    tN2kTempSource source{};
    switch (msg.PGN) {
      case 127488: EXPECT_TRUE(ZEL_ParseN2kPGN127488(msg, field, d1, d2, i1)); break;
      case 127489:
        EXPECT_TRUE(ZEL_ParseN2kPGN127489(msg, field, d1, d2, d3, d4, d5, d6, d7, d8, s1, s2, i1, i2));
        break;
      case 127505: EXPECT_TRUE(ZEL_ParseN2kPGN127505(msg, field, fluid, d1, d2)); break;
      case 130312: EXPECT_TRUE(ParseN2kPGN130312(msg, sid, field, source, d1, d2)); break;
      case 127508: EXPECT_TRUE(ParseN2kPGN127508(msg, field, d1, d2, d3, sid)); break;
      // The four kinds tested send only these PGNs, so any other PGN is a failure.
      default: ADD_FAILURE() << msg.PGN;
    }
    fields.emplace(msg.PGN, field);
  }
  return fields;
}

// Runs instances 0 and 1 of each kind that has an instance field and requires every PGN to carry 0
// and 1 respectively.
TEST(SimDeviceInstances, TwoOfAKindSendDifferentInstances) {
  zel::tScopedManualClock clock;
  for (tSimKind kind : {tSimKind::Engine, tSimKind::Tank, tSimKind::Temperature, tSimKind::Battery}) {
    const auto first = InstanceFields(kind, 0, clock);
    const auto second = InstanceFields(kind, 1, clock);
    // Without this, an empty map would pass the loop below without checking anything.
    ASSERT_FALSE(first.empty());
    ASSERT_EQ(first.size(), second.size());
    for (const auto& [pgn, field] : first) {
      EXPECT_EQ(field, 0) << pgn;
      EXPECT_EQ(second.at(pgn), 1) << pgn;
    }
  }
}

// Covers 2 seeds times every kind times 4 instances; the post-increment returns 0 only the first
// time a number is seen, so any repeat fails.
TEST(SimDeviceInstances, UniqueNumbersDifferAcrossKindsInstancesAndSeeds) {
  std::map<uint32_t, int> seen;
  for (uint32_t seed : {1U, 2U}) {
    for (int k = 0; k < zel::sim::SimKindCount; ++k) {
      for (int instance = 0; instance < 4; ++instance) {
        const uint32_t unique = zel::sim::SimUniqueNumber(static_cast<tSimKind>(k), static_cast<uint8_t>(instance), seed);
        EXPECT_LT(unique, 1U << 21);
        EXPECT_EQ(seen[unique]++, 0) << unique;
      }
    }
  }
}

// The first tick sends one heading, then the clock jumps 5 s, which covers 50 compass periods; the
// two later ticks at the same time together add only one message, so the total must be 2.
TEST(SimDeviceInstances, ALateTickSkipsAheadInsteadOfBursting) {
  zel::tScopedManualClock clock;
  tSimDevice device(tSimKind::Compass, 0, 7);
  int sent = 0;
  // Counts each send and always reports success.
  const zel::sim::tSimSend send = [&sent](const tN2kMsg&) { return ++sent > 0; };
  device.Tick(millis(), send);
  clock.Advance(std::chrono::seconds(5));
  device.Tick(millis(), send);
  device.Tick(millis(), send);
  EXPECT_EQ(sent, 2);
}

// ---- the AIS receiver: many vessels from one address

struct tAisMessage {
  uint8_t message_id;
  int length;
  uint8_t priority;
  bool class_a;
  uint32_t period_ms;
};

// Periods are at rate 1; length is the payload size in bytes.
const std::map<uint32_t, tAisMessage> AisMessages = {
    {129038, {1, 28, 4, true, 3000}},
    {129039, {18, 27, 4, false, 10000}},
    {129794, {5, 75, 6, true, 60000}},
    {129809, {24, 27, 6, false, 60000}},
};

// The MMSI follows the first payload byte, whose low 6 bits hold the AIS message id; at starts at
// 1 and is advanced by the read.
uint32_t MMSIOf(const tN2kMsg& msg) {
  int at = 1;
  return msg.Get4ByteUInt(at);
}

// Each case checks the number of targets, the MMSIs and the count of each PGN per vessel over a
// window that holds a whole number of every period.
TEST(SimAis, RelaysEveryVesselAtItsClassRates) {
  const struct {
    const char* name;
    double rate;
    int requested;  // 0: the default
    uint8_t instance;
    int targets;
    int window_ms;  // whole periods of every message
  } cases[] = {
      {"thirty by default", 1, 0, 0, 30, 120000},
      {"ten times as often", 10, 0, 0, 30, 12000},
      {"five on request, second receiver", 1, 5, 1, 5, 120000},
      {"no more than the most", 1, 1000, 0, zel::sim::MaxSimTargets, 60000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zel::tScopedManualClock clock;
    tSimDevice device(tSimKind::AIS, c.instance, 7, c.rate, c.requested);
    EXPECT_EQ(device.Targets(), c.targets);
    std::map<uint32_t, std::map<uint32_t, int>> by_mmsi;
    for (const tN2kMsg& msg : RunFor(device, clock, c.window_ms)) ++by_mmsi[MMSIOf(msg)][msg.PGN];
    // Every vessel reports within the window, so there is one map entry per target and no more.
    ASSERT_EQ(by_mmsi.size(), static_cast<size_t>(c.targets));
    for (int target = 0; target < c.targets; ++target) {
      const uint32_t mmsi = zel::sim::SimTargetMMSI(c.instance, target);
      // For example, instance 1 and target 3 give 230000000 + 1000 + 3 = 230001003.
      EXPECT_EQ(mmsi, 230000000U + 1000U * c.instance + static_cast<uint32_t>(target));
      std::map<uint32_t, int> expected;
      for (const auto& [pgn, m] : AisMessages) {
        // For example, class A position reports over 120000 ms at rate 1 give 120000 / 3000 = 40,
        // and over 12000 ms at rate 10 they give 40 as well.
        if (m.class_a == (target % 2 == 0)) expected[pgn] = static_cast<int>(c.window_ms * c.rate / m.period_ms);
      }
      EXPECT_EQ(by_mmsi[mmsi], expected) << mmsi;
    }
  }
}

TEST(SimAis, PayloadsCarryRealLengthsMessageIdsAndMMSIs) {
  zel::tScopedManualClock clock;
  tSimDevice device(tSimKind::AIS, 0, 7);
  std::map<uint32_t, std::vector<std::pair<double, double>>> track;  // MMSI: positions in order
  for (const tN2kMsg& msg : RunFor(device, clock, 120000)) {
    SCOPED_TRACE(msg.PGN);
    ASSERT_EQ(AisMessages.count(msg.PGN), 1U);
    const tAisMessage& m = AisMessages.at(msg.PGN);
    EXPECT_EQ(msg.DataLen, m.length);
    EXPECT_EQ(msg.Priority, m.priority);
    EXPECT_EQ(msg.Data[0] & 0x3F, m.message_id);
    EXPECT_EQ(msg.Data[0] >> 6, 0) << "repeat indicator";
    const uint32_t mmsi = MMSIOf(msg);
    EXPECT_GE(mmsi, 100000000U);
    EXPECT_LE(mmsi, 999999999U);
    // Parity of the MMSI follows the target number, since 230000000 and 1000 * instance are both
    // even.
    EXPECT_EQ(mmsi % 2 == 0, m.class_a) << mmsi;
    if (msg.PGN == 129038 || msg.PGN == 129039) {
      // Longitude and then latitude are read from byte 5 in steps of 1e-7 degrees, and the speed
      // over ground from byte 16 in steps of 0.01.
      int at = 5;
      const double lon = msg.Get4ByteDouble(1e-7, at);
      const double lat = msg.Get4ByteDouble(1e-7, at);
      EXPECT_NEAR(lat, 60.15, 0.1);
      EXPECT_NEAR(lon, 24.95, 0.2);
      at = 16;
      const double sog = msg.Get2ByteUDouble(0.01, at);
      EXPECT_GT(sog, 1);
      EXPECT_LT(sog, 10);
      track[mmsi].emplace_back(lat, lon);
    }
  }
  // The default receiver relays 30 vessels, and every one of them sends a position report within
  // 120 s.
  ASSERT_EQ(track.size(), 30U);
  // Each vessel moves on between reports, no faster than 10 m/s.
  for (const auto& [mmsi, fixes] : track) {
    // Class A vessels report position every 3 s and class B every 10 s, so 10 m/s over one period
    // bounds the distance between two fixes.
    const double period_s = mmsi % 2 == 0 ? 3 : 10;
    for (size_t i = 1; i < fixes.size(); ++i) {
      const double north_m = (fixes[i].first - fixes[i - 1].first) * 111320;
      // Both degree differences are scaled into metres, the east part shrunk by the cosine of the
      // latitude converted to radians.
      const double east_m = (fixes[i].second - fixes[i - 1].second) * 111320 * std::cos(60.15 * TwoPi / 360);
      const double moved_m = std::hypot(north_m, east_m);
      EXPECT_GT(moved_m, 0) << mmsi;
      EXPECT_LT(moved_m, 10 * period_s) << mmsi;
    }
  }
}

TEST(SimAis, VesselsAreScatteredYetSometimesArriveTogether) {
  zel::tScopedManualClock clock;
  tSimDevice device(tSimKind::AIS, 0, 7);
  // Messages are counted in 10 ms buckets of their MsgTime to find clusters of receptions.
  std::map<uint32_t, int> per_10ms;
  std::set<uint32_t> class_a_slots;
  // The manual clock starts at the real time since the process began.
  const uint64_t start = millis();
  const auto sent = RunFor(device, clock, 120000);
  for (const tN2kMsg& msg : sent) {
    ++per_10ms[msg.MsgTime / 10];
    // Only the first 3000 ms, one class A period, so each class A vessel contributes one send
    // time.
    if (msg.PGN == 129038 && msg.MsgTime - start < 3000) class_a_slots.insert(msg.MsgTime);
  }
  // At least 12 distinct send times among 15 class A vessels means they are spread out, though a
  // few may share a millisecond.
  EXPECT_GE(class_a_slots.size(), 12U) << "the 15 class A vessels report at their own times";
  int busiest = 0;
  for (const auto& [slot, count] : per_10ms) busiest = std::max(busiest, count);
  // The busiest 10 ms bucket must hold between 2 and 5 messages.
  EXPECT_GE(busiest, 2) << "no two receptions ever close together";
  EXPECT_LE(busiest, 5);
}

TEST(SimAis, IdentityIsAnAisReceiver) {
  // Periods are 0 because ExpectIdentity uses only the PGN list.
  ExpectIdentity({tSimKind::AIS, "ais", 195, 60, {{129038, 0}, {129039, 0}, {129794, 0}, {129809, 0}}});
}

}  // namespace
