// Scenario files. One statement a line; '#' starts a comment; blank lines
// are skipped. TP indexes are 0-15 (slot N sits on TP N-1).
//
//   tp N KIND const V            the value V all the time
//   tp N KIND ramp A B S         from A to B over S seconds, then B
//   tp N KIND wave A B S         from A to B over S seconds and back, again and again
//   tp N switch toggle S [P]     off for S seconds, on for S seconds, ...; P
//                                seconds into the pattern at the start
//   tp N switch pulses S while M [or K]
//                                a pulse every S seconds (on for half of it)
//                                while switch TP M (or K) is on: a windlass's
//                                counter while a direction input is active
//   fault N CODE                 TP N reports the fault code CODE (0-255)
//
// KIND is the type of TP the MCU would be configured with: analog inputs
// thermistor (its resistance value), thermocouple (kelvin), currloop (mA),
// resistive (ohms), voltage (volts); switch inputs switch and runind (values
// are states, 0 off, anything else on). V, A and B may be nan or inf, for a
// MCU that reports garbage. A pulses TP follows a toggle or const TP, never
// another pulses one.
#include "scenario.h"

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string_view>

namespace mcusim {

const char* const Scenario_Help =
    "Scenario file: one statement a line, '#' starts a comment, TP N is 0-15\n"
    "(slot N on TP N-1):\n"
    "  tp N KIND const V             the value V all the time\n"
    "  tp N KIND ramp A B S          from A to B over S seconds, then B\n"
    "  tp N KIND wave A B S          from A to B over S seconds and back, repeating\n"
    "  tp N switch toggle S [P]      off S seconds, on S seconds, ...; starts P\n"
    "                                seconds into that pattern\n"
    "  tp N switch pulses S while M [or K]\n"
    "                                a pulse every S seconds (on half of it)\n"
    "                                while switch TP M (or K) is on (windlass counter)\n"
    "  fault N CODE                  TP N reports fault CODE (0-255)\n"
    "KIND: analog thermistor (resistance value), thermocouple (kelvin),\n"
    "currloop (mA), resistive (ohms), voltage (volts); switch inputs switch,\n"
    "runind (states, 0 = off). Values may be nan or inf. Example:\n"
    "  tp 0 thermistor ramp 3.0 1.0 60   # an engine warming up\n"
    "  tp 1 currloop wave 4 20 30        # a 4-20 mA pressure\n"
    "  tp 2 resistive ramp 30 240 600    # a tank draining (US sender)\n"
    "  tp 3 switch toggle 5\n"
    "  tp 4 switch toggle 20             # windlass down, 20 s on, 20 s off\n"
    "  tp 5 switch pulses 0.5 while 4    # its rotation sensor\n";

namespace {

struct tKind {
  std::string_view name;
  uint8_t type;
  bool is_switch;
};

constexpr tKind Kinds[] = {{"thermistor", 1, false}, {"thermocouple", 2, false}, {"currloop", 3, false},
                           {"resistive", 4, false},  {"switch", 5, true},        {"voltage", 7, false},
                           {"runind", 8, true}};

bool ReadIndex(std::istream& in, int& index) { return static_cast<bool>(in >> index) && index >= 0 && index < Max_TP; }

// Numbers as strtod reads them, nan and inf included.
bool ReadNumber(std::istream& in, double& value) {
  std::string word;
  if (!(in >> word)) return false;
  char* end = nullptr;
  value = std::strtod(word.c_str(), &end);
  return end != word.c_str() && *end == '\0';
}

bool AtEnd(std::istream& in) {
  std::string rest;
  return !(in >> rest);
}

// The statement after "tp N KIND"; empty when it is good.
std::string ParseShape(std::istream& in, tTPScript& script) {
  std::string shape;
  in >> shape;
  if (shape == "const") {
    script.shape = tShape::constant;
    if (!ReadNumber(in, script.a)) return "const needs a value";
  } else if (shape == "ramp" || shape == "wave") {
    script.shape = shape == "ramp" ? tShape::ramp : tShape::wave;
    if (!ReadNumber(in, script.a) || !ReadNumber(in, script.b) || !ReadNumber(in, script.seconds)) {
      return shape + " needs A B SECONDS";
    }
    if (!(script.seconds > 0)) return "SECONDS must be above 0";
  } else if (shape == "toggle" || shape == "pulses") {
    if (!script.is_switch) return shape + " is for switch inputs";
    if (!ReadNumber(in, script.seconds) || !(script.seconds > 0) || !std::isfinite(script.seconds)) {
      return shape + " needs SECONDS above 0";
    }
    if (shape == "toggle") {
      script.shape = tShape::toggle;
      std::string word;
      if (in >> word) {
        std::istringstream phase(word);
        if (!ReadNumber(phase, script.phase) || !std::isfinite(script.phase)) return "toggle's phase is no number";
      }
    } else {
      script.shape = tShape::pulses;
      std::string word;
      if (!(in >> word) || word != "while" || !ReadIndex(in, script.while_tp)) return "pulses needs 'while M'";
      if (in >> word && (word != "or" || !ReadIndex(in, script.or_tp))) return "pulses takes 'while M [or K]'";
    }
  } else {
    return "unknown shape '" + shape + "'";
  }
  return AtEnd(in) ? "" : "more words than the statement takes";
}

}  // namespace

std::optional<tScenario> ParseScenario(std::istream& in, std::string& error) {
  tScenario scenario;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string keyword;
    if (!(words >> keyword)) continue;
    std::string problem;
    int index = -1;
    if (keyword == "tp") {
      std::string kind;
      if (!ReadIndex(words, index)) {
        problem = "TP index must be 0-15";
      } else if (!(words >> kind)) {
        problem = "a KIND must follow the index";
      } else {
        tTPScript& script = scenario.tp[static_cast<size_t>(index)];
        const uint8_t fault = script.fault;
        script = {};
        script.fault = fault;
        problem = "unknown kind '" + kind + "'";
        for (const tKind& known : Kinds) {
          if (known.name != kind) continue;
          script.type = known.type;
          script.is_switch = known.is_switch;
          problem = ParseShape(words, script);
        }
      }
    } else if (keyword == "fault") {
      int code = -1;
      if (!ReadIndex(words, index) || !(words >> code) || code < 0 || code > 255 || !AtEnd(words)) {
        problem = "fault needs a TP index 0-15 and a code 0-255";
      } else {
        scenario.tp[static_cast<size_t>(index)].fault = static_cast<uint8_t>(code);
      }
    } else {
      problem = "unknown statement '" + keyword + "'";
    }
    if (!problem.empty()) {
      error = "line " + std::to_string(number) + ": " + problem;
      return std::nullopt;
    }
  }
  return scenario;
}

double tScenario::Value(int index, double t) const {
  if (index < 0 || index >= Max_TP) return 0;
  const tTPScript& s = tp[static_cast<size_t>(index)];
  switch (s.shape) {
    case tShape::constant:
      return s.a;
    case tShape::ramp:
      return t >= s.seconds ? s.b : s.a + (s.b - s.a) * t / s.seconds;
    case tShape::wave: {
      const double at = std::fmod(t, 2 * s.seconds);
      const double part = at <= s.seconds ? at / s.seconds : 2 - at / s.seconds;
      return s.a + (s.b - s.a) * part;
    }
    case tShape::toggle:
    case tShape::pulses:
      return State(index, t) ? 1 : 0;
    case tShape::none:
      break;
  }
  return 0;
}

bool tScenario::Follows(int index, double t) const {
  // Only one level deep: two pulses TPs following each other would never end.
  return index >= 0 && index < Max_TP && tp[static_cast<size_t>(index)].shape != tShape::pulses && State(index, t);
}

bool tScenario::State(int index, double t) const {
  if (index < 0 || index >= Max_TP) return false;
  const tTPScript& s = tp[static_cast<size_t>(index)];
  switch (s.shape) {
    case tShape::toggle:
      return std::abs(static_cast<int64_t>(std::floor((t + s.phase) / s.seconds))) % 2 != 0;
    case tShape::pulses:
      if (!Follows(s.while_tp, t) && !Follows(s.or_tp, t)) return false;
      return std::fmod(t, s.seconds) < s.seconds / 2;
    case tShape::none:
      return false;
    default:
      return Value(index, t) != 0;
  }
}

}  // namespace mcusim
