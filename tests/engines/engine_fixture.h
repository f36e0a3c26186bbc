#pragma once
// What an engine test needs beside the sensor-function fixture: engine
// settings under "ZEL/j1939", and the engine PGNs read back with the
// project's parsers.

#include <string>

#include "engines/engine_model.h"
#include "n2k/pgn_engine.h"
#include "tests/hw/function_fixture.h"

namespace engine_test {

// The four engine PGNs enabled under ZEL/j1939/Engine<n>, with more keys.
inline std::string EngineKeys(int n, const std::string& more = "") {
  const std::string name = "Engine" + std::to_string(n);
  return "<" + name +
         "><is_active>True</is_active><PGN127488>Enable</PGN127488><PGN127489>Enable</PGN127489>"
         "<PGN127493>Enable</PGN127493><PGN127498>Enable</PGN127498>" +
         more + "</" + name + ">";
}

class tEngineTest : public function_test::tFunctionTest {
 protected:
  // The configuration file: <ZEL><j1939>j1939</j1939></ZEL>.
  void J1939Config(const std::string& j1939) {
    dir.Write("ZELConfig.xml", "<ZEL><j1939>" + j1939 + "</j1939></ZEL>");
    DropConfigurationCache();
    ASSERT_TRUE(configuration.TryLoad(dir.File("ZELConfig.xml").c_str()));
  }
};

struct t127489 {
  uint8_t instance;
  double oil_pressure, oil_temperature, coolant_temperature, alternator, fuel_rate, hours, coolant_pressure,
      fuel_pressure;
  uint16_t status1, status2;
  int8_t load, torque;
};

inline t127489 Read127489(const tN2kMsg& msg) {
  t127489 v{};
  EXPECT_TRUE(ZEL_ParseN2kPGN127489(msg, v.instance, v.oil_pressure, v.oil_temperature, v.coolant_temperature,
                                    v.alternator, v.fuel_rate, v.hours, v.coolant_pressure, v.fuel_pressure, v.status1,
                                    v.status2, v.load, v.torque));
  return v;
}

}  // namespace engine_test
