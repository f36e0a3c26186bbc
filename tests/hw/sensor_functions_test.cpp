// The single-value sensor functions: what each PGN carries for a reading,
// decoded with the project's own parsers.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "hw/function.h"
#include "n2k/pgn_environment.h"
#include "n2k/pgn_fluid.h"
#include "n2k/pgn_power.h"
#include "n2k/pgn_proprietary.h"
#include "n2k/pgn_steering.h"
#include "tests/hw/function_fixture.h"

namespace {

using namespace function_test;
constexpr double NA = N2kDoubleNA;

// The fields a test looks at, in layout order.
using tFields = std::vector<double>;
// One decoder per PGN, each running the project's parser on a sent message and returning the
// fields the cases compare, in layout order. Enums are cast to double so they can share the vector
// with readings. SIDs are mostly left out, so the tests do not depend on sequence numbers.
const std::map<uint32_t, std::function<tFields(const tN2kMsg&)>> Decoders = {
    {130310,
     [](const tN2kMsg& m) {
       uint8_t sid;
       double water, air, pressure;
       EXPECT_TRUE(ParseN2kPGN130310(m, sid, water, air, pressure));
       return tFields{water, air, pressure};
     }},
    {130311,
     [](const tN2kMsg& m) {
       uint8_t sid;
       tN2kTempSource ts;
       tN2kHumiditySource hs;
       double t, h, p;
       EXPECT_TRUE(ParseN2kPGN130311(m, sid, ts, t, hs, h, p));
       return tFields{double(ts), t, double(hs), h, p};
     }},
    {130312,
     [](const tN2kMsg& m) {
       uint8_t sid, instance;
       tN2kTempSource source;
       double actual, set;
       EXPECT_TRUE(ParseN2kPGN130312(m, sid, instance, source, actual, set));
       return tFields{double(instance), double(source), actual, set};
     }},
    {130313,
     [](const tN2kMsg& m) {
       uint8_t sid, instance;
       tN2kHumiditySource source;
       double actual, set;
       EXPECT_TRUE(ParseN2kPGN130313(m, sid, instance, source, actual, set));
       // The set humidity is parsed but not returned, so a 130313 case lists only instance, source
       // and actual humidity.
       return tFields{double(instance), double(source), actual};
     }},
    {130314,
     [](const tN2kMsg& m) {
       uint8_t sid, instance;
       tN2kPressureSource source;
       double pressure;
       EXPECT_TRUE(ParseN2kPGN130314(m, sid, instance, source, pressure));
       return tFields{double(instance), double(source), pressure};
     }},
    {130316,
     [](const tN2kMsg& m) {
       uint8_t sid, instance;
       tN2kTempSource source;
       double actual, set;
       EXPECT_TRUE(ZEL_ParseN2kPGN130316(m, sid, instance, source, actual, set));
       // As with 130313, the set temperature is dropped, so 130316 cases list three fields:
       // instance, source and actual.
       return tFields{double(instance), double(source), actual};
     }},
    {130840,
     [](const tN2kMsg& m) {
       uint16_t definer, format;
       uint8_t instance;
       double value;
       ZEL_ParseN2kPGN130840_Maretron(m, definer, instance, format, value);
       // The definer comes back as one number. A case with "mfgid" 137 expects 137 | 0x9800, that
       // is 0x9889 or 39049. The third field is the format code, which differs for each quantity,
       // for example 84 for humidity and 106 for DC voltage.
       return tFields{double(definer), double(instance), double(format), value};
     }},
    {127505,
     [](const tN2kMsg& m) {
       uint8_t instance;
       tN2kFluidType type;
       double level, capacity;
       EXPECT_TRUE(ZEL_ParseN2kPGN127505(m, instance, type, level, capacity));
       return tFields{double(instance), double(type), level, capacity};
     }},
    {65286,
     [](const tN2kMsg& m) {
       uint16_t definer;
       uint8_t sid, instance;
       tN2kFluidType type;
       double rate;
       EXPECT_TRUE(ZEL_ParseN2kPGN65286_Maretron(m, definer, sid, instance, type, rate));
       return tFields{double(definer), double(sid), double(instance), double(type), rate};
     }},
    {127508,
     [](const tN2kMsg& m) {
       uint8_t instance, sid;
       double voltage, current, temperature;
       EXPECT_TRUE(ParseN2kPGN127508(m, instance, voltage, current, temperature, sid));
       // The SID comes last here because the parser returns it after the temperature, and the
       // battery case expects 0 in that place.
       return tFields{double(instance), voltage, current, temperature, double(sid)};
     }},
    {127751,
     [](const tN2kMsg& m) {
       uint8_t sid, connection;
       double voltage, current;
       EXPECT_TRUE(ZEL_ParseN2kPGN127751(m, sid, connection, voltage, current));
       return tFields{double(sid), double(connection), voltage, current};
     }},
    {130306,
     [](const tN2kMsg& m) {
       uint8_t sid;
       double speed, angle;
       tN2kWindReference reference;
       EXPECT_TRUE(ParseN2kPGN130306(m, sid, speed, angle, reference));
       return tFields{double(sid), speed, angle, double(reference)};
     }},
    {127245,
     [](const tN2kMsg& m) {
       uint8_t instance;
       tN2kRudderDirectionOrder order;
       double angle_order, position;
       EXPECT_TRUE(ParseN2kPGN127245(m, instance, order, angle_order, position));
       return tFields{double(instance), double(order), angle_order, position};
     }},
};

// Every PGN these functions can send, enabled.
tSettings AllEnabled(tSettings settings) {
  // try_emplace leaves any setting a case already gives for one of these names untouched. The list
  // includes 129026, which the announcement test checks is never listed unless a case sends it.
  for (const char* name : {"PGN130310", "PGN130311", "PGN130312", "PGN130313", "PGN130314", "PGN130316", "PGN130840",
                           "PGN127505", "PGN065286", "PGN127508", "PGN127751", "PGN130306", "PGN129026", "PGN127245"}) {
    settings.try_emplace(name, "Enable");
  }
  return settings;
}

class SensorFunctions : public tFunctionTest {
 protected:
  // The function of FT with these settings, after its first pass with value and status.
  std::unique_ptr<tFunction> FirstPass(tFunction_type FT, const tSettings& settings, double value, uint8_t status) {
    Settings(AllEnabled(settings));
    std::unique_ptr<tFunction> function;
    Console([&] { function = CreateFunction(FT, nullptr); });
    // An unsupported type yields no function. The pass is skipped, and the caller's message-count
    // assertion reports the failure instead of dereferencing null.
    if (function) function->SendPGNs(value, status);
    return function;
  }
};

TEST_F(SensorFunctions, ReadingsInTheirFields) {
  // Temperatures are given in kelvin, so K + 15 is 15 °C, or 288.15 K.
  constexpr double K = 273.15;
  // The definer sent in 130840 and 65286 when no "mfgid" is set is the project's own manufacturer
  // code ORed with 0x9800.
  constexpr double Own_Definer = (ZEL_OWN_MANUFACTURER_CODE | 0x9800);
  struct tCase {
    const char* label;
    tFunction_type FT;
    tSettings settings;
    double value;
    uint8_t status;
    uint32_t pgn;
    tFields expected;
  };
  // A nonzero status (4, 3 or 0xFE) turns the reading into NA while the message still goes out
  // with its instance and source. A value the PGN's field cannot hold also becomes NA: 800 K in
  // 130312, 140 % humidity or level, or a rotation rate of 40000. The same 800 K does fit 130316.
  // Without a source setting, the source field reads 0.
  const tCase cases[] = {
      {"sea temperature", ft_thermistor, {{"source", "0"}}, K + 15, 0, 130310, {K + 15, NA, NA}},
      {"outside air", ft_thermistor, {{"source", "1"}}, K + 15, 0, 130310, {NA, K + 15, NA}},
      {"temperature with its source", ft_CLtemperature, {{"source", "3"}}, K + 40, 0, 130311, {3, K + 40, 3, NA, NA}},
      {"temperature", ft_thermistor, {{"source", "3"}, {"instance", "5"}}, K + 40, 0, 130312, {5, 3, K + 40, NA}},
      {"clamped reading is not data", ft_thermistor, {{"instance", "5"}}, K + 40, 4, 130312, {5, 0, NA, NA}},
      {"fault is not data", ft_thermocouple, {{"instance", "5"}}, K + 40, 0xFE, 130316, {5, 0, NA}},
      {"800 K does not fit 130312", ft_thermocouple, {{"instance", "5"}}, 800, 0, 130312, {5, 0, NA, NA}},
      {"800 K fits 130316", ft_thermocouple, {{"instance", "5"}}, 800, 0, 130316, {5, 0, 800}},
      {"atmospheric pressure", ft_pressure, {{"psource", "0"}}, 101300, 0, 130310, {NA, NA, 101300}},
      {"atmospheric pressure with sources",
       ft_pressure,
       {{"psource", "0"}},
       101300,
       0,
       130311,
       {63, NA, 3, NA, 101300}},
      {"oil pressure", ft_pressure, {{"psource", "7"}, {"instance", "2"}}, 350000, 0, 130314, {2, 7, 350000}},
      {"over range pressure", ft_pressure, {{"psource", "7"}, {"instance", "2"}}, 350000, 3, 130314, {2, 7, NA}},
      {"humidity", ft_humidity, {{"source", "1"}}, 55, 0, 130311, {63, NA, 1, 55, NA}},
      {"humidity by instance", ft_humidity, {{"source", "1"}, {"instance", "4"}}, 55, 0, 130313, {4, 1, 55}},
      {"humidity as data",
       ft_humidity,
       {{"instance", "4"}, {"mfgid", "137"}},
       55,
       0,
       130840,
       {137 | 0x9800, 4, 84, 55}},
      {"humidity above its signed field", ft_humidity, {{"instance", "4"}}, 140, 0, 130313, {4, 0, NA}},
      {"tank level",
       ft_fluid_level,
       {{"source", "1"}, {"instance", "2"}, {"capacity_nmea", "0.2"}},
       62.5,
       0,
       127505,
       {2, 1, 62.5, 0.2}},
      {"open sender reads full but is not data", ft_fluid_level, {{"instance", "2"}}, 100, 4, 127505, {2, 0, NA, 0}},
      {"level above its signed field", ft_CLfluid_level, {{"instance", "2"}}, 140, 0, 127505, {2, 0, NA, 0}},
      {"flow", ft_flow_rate, {{"source", "1"}, {"instance", "3"}}, 12.5, 0, 65286, {Own_Definer, 255, 3, 1, 12.5}},
      {"battery", ft_dcv, {{"instance", "1"}}, 12.6, 0, 127508, {1, 12.6, NA, NA, 0}},
      {"DC voltage", ft_CLdcv, {{"instance", "1"}}, 12.6, 0, 127751, {0, 1, 12.6, NA}},
      {"DC voltage as data", ft_dcv, {{"instance", "1"}}, 12.6, 0, 130840, {Own_Definer, 1, 106, 12.6}},
      {"apparent wind", ft_wind_speed, {}, 7.5, 0, 130306, {0, 7.5, NA, 2}},
      {"rudder position, no order", ft_rudder_angle, {{"instance", "1"}}, -0.25, 0, 127245, {1, 0, NA, -0.25}},
      {"acceleration", ft_acceleration, {{"instance", "6"}}, 2.5, 0, 130840, {Own_Definer, 6, 1, 2.5}},
      {"angular velocity", ft_angular_velocity, {{"instance", "6"}}, 0.5, 0, 130840, {Own_Definer, 6, 73, 0.5}},
      {"rotation rate out of its field",
       ft_rotation_rate,
       {{"instance", "6"}},
       40000,
       0,
       130840,
       {Own_Definer, 6, 34, NA}},
      {"distance", ft_distance, {{"instance", "6"}}, 1234.5, 0, 130840, {Own_Definer, 6, 79, 1234.5}},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case starts with an empty device manager and an empty sent list, so messages from
    // earlier cases are not counted or decoded.
    DeviceManager.Clear();
    sent.clear();
    const auto function = FirstPass(c.FT, c.settings, c.value, c.status);
    const auto messages = Sent(c.pgn);
    // Exactly one message of the PGN must come from the single first pass. A second one would mean
    // the function sent twice in one pass.
    ASSERT_EQ(messages.size(), 1u);
    // at() throws if a case names a PGN that has no decoder, so every PGN in the cases needs an
    // entry in Decoders.
    const tFields fields = Decoders.at(c.pgn)(messages[0]);
    // The sizes are compared first so that the loop below never indexes past either vector.
    ASSERT_EQ(fields.size(), c.expected.size());
    // The 1e-4 tolerance absorbs the rounding of each field's resolution, for example 12.6 V. The
    // field index in the message shows which field failed.
    for (size_t i = 0; i < fields.size(); ++i) EXPECT_NEAR(fields[i], c.expected[i], 1e-4) << "field " << i;
  }
}

TEST_F(SensorFunctions, PgnsAFunctionCannotFillAreNeitherSentNorAnnounced) {
  struct tCase {
    const char* label;
    tFunction_type FT;
    tSettings settings;
    std::vector<uint32_t> pgns;
  };
  const tCase cases[] = {
      {"engine room temperature: no 130310", ft_thermistor, {{"source", "2"}}, {130311, 130312, 130316}},
      {"hydraulic pressure: not atmospheric", ft_pressure, {{"psource", "4"}}, {130314}},
      {"wind speed: no course over ground", ft_wind_speed, {}, {130306}},
      {"humidity", ft_humidity, {}, {130311, 130313, 130840}},
      {"DC voltage", ft_dcv, {}, {127508, 127751, 130840}},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.label);
    DeviceManager.Clear();
    sent.clear();
    // A valid reading of 1 with status 0 means any PGN that is missing is left out because of the
    // function's type and settings, not because of the value.
    const auto function = FirstPass(c.FT, c.settings, 1, 0);
    // The whole list is compared as a vector, so both the set of PGNs sent and the order SentPGNs
    // reports must match.
    EXPECT_EQ(SentPGNs(), c.pgns);
    // Besides not being sent, 130310 and 129026 must not be listed by any case that does not send
    // them. The long literals are cast to uint32_t so they can be found in c.pgns.
    for (const long never : {130310L, 129026L}) {
      if (std::ranges::find(c.pgns, static_cast<uint32_t>(never)) == c.pgns.end()) {
        EXPECT_FALSE(Listed(never)) << never;
      }
    }
  }
}

TEST_F(SensorFunctions, FaultedSensorKeepsItsSchedule) {
  // With a 1 s interval and status 4, the first pass still sends 130312 at start, carrying NA for
  // the temperature.
  const auto function = FirstPass(ft_thermistor, {{"PGN130312_interval", "1"}, {"source", "3"}}, 300, 4);
  for (int pass = 0; pass < 100; ++pass) {
    Advance(std::chrono::milliseconds(10));
    // A pass every 10 ms for about a second, faulted for the first 50 passes and valid from 510 ms
    // on. The change of status alone must not add a send outside the interval.
    function->SendPGNs(300, pass < 50 ? 4 : 0);
  }
  const auto messages = Sent(130312);
  // Only the start message and one message after the interval has elapsed. By then the status is
  // 0, so the second message carries 300 K.
  ASSERT_EQ(messages.size(), 2u) << "at start and after 994 ms";
  // Compared with EXPECT_EQ because a faulted reading is exactly the parser's NA marker.
  EXPECT_EQ(Decoders.at(130312)(messages[0])[2], NA);
  EXPECT_NEAR(Decoders.at(130312)(messages[1])[2], 300, 1e-4);
}

TEST_F(SensorFunctions, TypesWithoutFunction) {
  // Empty settings are enough here: these types are rejected before any setting is read.
  Settings({});
  EXPECT_EQ(CreateFunction(ft_nonetype, nullptr), nullptr);
  EXPECT_EQ(CreateFunction(ft_disabled, nullptr), nullptr);
  std::unique_ptr<tFunction> decibel;
  // ft_decibel is rejected with a console line naming its numeric type, and no function is
  // created. The plain "none" and "disabled" types above print nothing.
  EXPECT_EQ(Console([&] { decibel = CreateFunction(ft_decibel, nullptr); }), "Device type not yet implemented: 16\n");
  EXPECT_EQ(decibel, nullptr);
}

}  // namespace
