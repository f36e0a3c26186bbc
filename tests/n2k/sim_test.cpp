#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <ostream>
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
#include "n2k/sim/sim_device.h"

namespace {

using zel::sim::tSimDevice;
using zel::sim::tSimKind;

constexpr double TwoPi = 6.283185307179586;
// A whole number of periods of every message at rates 1 and 10.
constexpr int Window_ms = 30000;

struct tExpected {
  uint32_t pgn;
  uint32_t period_ms;
};

struct tKindCase {
  tSimKind kind;
  const char* name;
  uint8_t function;
  uint8_t device_class;
  std::vector<tExpected> messages;
};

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
  };
  return cases;
}

// Runs the device for the window in 1 ms steps of the manual clock.
std::vector<tN2kMsg> RunFor(tSimDevice& device, zel::tManualClock& clock, int window_ms = Window_ms) {
  std::vector<tN2kMsg> sent;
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

std::map<uint32_t, int> CountByPGN(const std::vector<tN2kMsg>& sent) {
  std::map<uint32_t, int> counts;
  for (const tN2kMsg& msg : sent) ++counts[msg.PGN];
  return counts;
}

// Decodes one message, checks its ranges and the instance field where the PGN
// has one, and returns the quantity whose smoothness is checked.
struct tDecoded {
  bool ok;
  double value;
  double max_step;  // largest plausible change between two messages
  bool angle;
};

tDecoded DecodeAndCheck(const tN2kMsg& msg, uint8_t instance) {
  switch (msg.PGN) {
    case 129025: {
      double lat = 0, lon = 0;
      EXPECT_TRUE(ZEL_ParseN2kPGN129025(msg, lat, lon));
      EXPECT_NEAR(lat, 60.15, 0.01);
      EXPECT_NEAR(lon, 24.95, 0.01);
      return {true, lat, 1e-4, false};
    }
    case 129026: {
      uint8_t sid = 0;
      tN2kHeadingReference ref{};
      double cog = 0, sog = 0;
      EXPECT_TRUE(ZEL_ParseN2kPGN129026(msg, sid, ref, cog, sog));
      EXPECT_EQ(ref, N2khr_true);
      EXPECT_GE(cog, 0);
      EXPECT_LT(cog, TwoPi);
      EXPECT_GE(sog, 0);
      EXPECT_LE(sog, 8);  // a harbour, not a race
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
      return {true, date * 86400.0 + time, 2, false};
    }
    case 127250: {
      uint8_t sid = 0;
      double heading = 0, deviation = 0, variation = 0;
      tN2kHeadingReference ref{};
      EXPECT_TRUE(ParseN2kPGN127250(msg, sid, heading, deviation, variation, ref));
      EXPECT_GE(heading, 0);
      EXPECT_LT(heading, TwoPi);
      EXPECT_EQ(ref, N2khr_magnetic);
      EXPECT_NEAR(variation, 0.16, 0.01);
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
      EXPECT_LT(angle, TwoPi);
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
    default:
      ADD_FAILURE() << "unexpected PGN " << msg.PGN;
      return {false, 0, 0, false};
  }
}

double Step(double a, double b, bool angle) {
  double d = std::fabs(a - b);
  return angle ? std::fmin(d, TwoPi - d) : d;
}

void PrintTo(const tKindCase& c, std::ostream* os) { *os << c.name; }

class SimDevice : public ::testing::TestWithParam<tKindCase> {
 protected:
  zel::tScopedManualClock clock;
};

TEST_P(SimDevice, SendsEachPGNAtItsRate) {
  const tKindCase& c = GetParam();
  tSimDevice device(c.kind, 0, 7);
  const auto counts = CountByPGN(RunFor(device, clock));
  std::map<uint32_t, int> expected;
  for (const tExpected& m : c.messages) expected[m.pgn] = Window_ms / static_cast<int>(m.period_ms);
  EXPECT_EQ(counts, expected);
}

TEST_P(SimDevice, RateMultipliesTheCount) {
  const tKindCase& c = GetParam();
  tSimDevice device(c.kind, 0, 7, 10);
  const auto counts = CountByPGN(RunFor(device, clock));
  std::map<uint32_t, int> expected;
  for (const tExpected& m : c.messages) expected[m.pgn] = 10 * Window_ms / static_cast<int>(m.period_ms);
  EXPECT_EQ(counts, expected);
}

TEST_P(SimDevice, ValuesDecodeIntoPlausibleRangesAndMoveSmoothly) {
  const tKindCase& c = GetParam();
  tSimDevice device(c.kind, 2, 7);
  std::map<uint32_t, std::vector<tDecoded>> by_pgn;
  // Long enough for the slow waves to move every quantity.
  for (const tN2kMsg& msg : RunFor(device, clock, 120000)) {
    const tDecoded d = DecodeAndCheck(msg, 2);
    if (!d.ok) return;
    by_pgn[msg.PGN].push_back(d);
  }
  for (const auto& [pgn, values] : by_pgn) {
    ASSERT_GE(values.size(), 2U);
    double lowest = values[0].value, highest = values[0].value, largest_step = 0;
    for (size_t i = 1; i < values.size(); ++i) {
      lowest = std::fmin(lowest, values[i].value);
      highest = std::fmax(highest, values[i].value);
      largest_step = std::fmax(largest_step, Step(values[i].value, values[i - 1].value, values[i].angle));
    }
    EXPECT_GT(highest, lowest) << pgn << " never changes";
    EXPECT_LE(largest_step, values[0].max_step) << pgn << " jumps";
  }
}

TEST_P(SimDevice, IdentityFollowsTheKind) {
  const tKindCase& c = GetParam();
  tSimDevice device(c.kind, 9, 7);
  EXPECT_STREQ(device.Info().name, c.name);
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
  for (const tExpected& m : c.messages) EXPECT_TRUE(node.IsTxPGN(m.pgn)) << m.pgn;
}

INSTANTIATE_TEST_SUITE_P(Kinds, SimDevice, ::testing::ValuesIn(KindCases()),
                         [](const ::testing::TestParamInfo<tKindCase>& info) { return std::string(info.param.name); });

// The instance field of the PGNs that have one, for the first message of each.
std::map<uint32_t, int> InstanceFields(tSimKind kind, uint8_t instance, zel::tManualClock& clock) {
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
      default: ADD_FAILURE() << msg.PGN;
    }
    fields.emplace(msg.PGN, field);
  }
  return fields;
}

TEST(SimDeviceInstances, TwoOfAKindSendDifferentInstances) {
  zel::tScopedManualClock clock;
  for (tSimKind kind : {tSimKind::Engine, tSimKind::Tank, tSimKind::Temperature, tSimKind::Battery}) {
    const auto first = InstanceFields(kind, 0, clock);
    const auto second = InstanceFields(kind, 1, clock);
    ASSERT_FALSE(first.empty());
    ASSERT_EQ(first.size(), second.size());
    for (const auto& [pgn, field] : first) {
      EXPECT_EQ(field, 0) << pgn;
      EXPECT_EQ(second.at(pgn), 1) << pgn;
    }
  }
}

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

TEST(SimDeviceInstances, ALateTickSkipsAheadInsteadOfBursting) {
  zel::tScopedManualClock clock;
  tSimDevice device(tSimKind::Compass, 0, 7);
  int sent = 0;
  const zel::sim::tSimSend send = [&sent](const tN2kMsg&) { return ++sent > 0; };
  device.Tick(millis(), send);
  clock.Advance(std::chrono::seconds(5));
  device.Tick(millis(), send);
  device.Tick(millis(), send);
  EXPECT_EQ(sent, 2);
}

}  // namespace
