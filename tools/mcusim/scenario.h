#pragma once
// What each terminal point of the simulated MCU reads over time, from a
// small text file (the format is described in scenario.cpp and by --help).

#include <array>
#include <cstdint>
#include <istream>
#include <optional>
#include <string>

namespace mcusim {

constexpr int Max_TP = 16;

enum class tShape : uint8_t { none, constant, ramp, wave, toggle, pulses };

struct tTPScript {
  tShape shape = tShape::none;
  bool is_switch = false;  // the kind named a switch input
  uint8_t type = 0;        // the kind's TP type code
  double a = 0, b = 0, seconds = 0;
  double phase = 0;
  int while_tp = -1;  // pulses only while this switch TP is on
  int or_tp = -1;     // ... or this one (a windlass's two direction inputs)
  uint8_t fault = 0;
};

struct tScenario {
  std::array<tTPScript, Max_TP> tp;
  // The analog value of an analog TP at t seconds from the start.
  double Value(int index, double t) const;
  // The state of a switch TP at t seconds from the start.
  bool State(int index, double t) const;

 private:
  // A switch TP a pulses TP may follow is on at t.
  bool Follows(int index, double t) const;
};

// The scenario, or nothing with error set to "line N: what is wrong".
std::optional<tScenario> ParseScenario(std::istream& in, std::string& error);

extern const char* const Scenario_Help;

}  // namespace mcusim
