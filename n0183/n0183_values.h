#pragma once
// The typed holders the NMEA 0183 boat data is made of: each keeps a value,
// which is its own "not available" marker until set, and the printf format
// that writes it as a field. Beside them the bearing triple with its
// completion rule and the unit maps that take a value/unit pair into SI.
//
// Latitude and longitude holders keep signed decimal degrees; every other
// angle is radians, and all other values are SI as in NMEA 2000.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

#include "n2k/n2k_msg.h"

// Field formats, the field's comma included.
inline constexpr char format_double[] = ",%.2f";
inline constexpr char format_integer[] = ",%i";
inline constexpr char format_char[] = ",%c";
inline constexpr char format_string[] = ",%s";
inline constexpr char format_latlong[] = ",%09.4f";     // ddmm.mmmm
inline constexpr char format_longitude[] = ",%010.4f";  // dddmm.mmmm: parsers take the degrees by position

// `format` points at a constant of the program (one of the above or an
// owner's own); it is never text that came from outside.
template <typename T, const char* DefaultFormat>
struct tN0183_Value {
  explicit tN0183_Value(T initial) : value(std::move(initial)) {}
  T value;
  const char* format = DefaultFormat;
};

struct tN0183_double : tN0183_Value<double, format_double> {
  tN0183_double() : tN0183_double(N2kDoubleNA) {}
  explicit tN0183_double(double initial) : tN0183_Value(initial) {}
};

struct tN0183_uint8 : tN0183_Value<uint8_t, format_integer> {
  tN0183_uint8() : tN0183_uint8(N2kUInt8NA) {}
  explicit tN0183_uint8(uint8_t initial) : tN0183_Value(initial) {}
};

struct tN0183_uint16 : tN0183_Value<uint16_t, format_integer> {
  tN0183_uint16() : tN0183_uint16(N2kUInt16NA) {}
  explicit tN0183_uint16(uint16_t initial) : tN0183_Value(initial) {}
};

struct tN0183_bool : tN0183_Value<bool, format_char> {
  tN0183_bool() : tN0183_bool(false) {}
  explicit tN0183_bool(bool initial) : tN0183_Value(initial) {}
};

// The owner gives the initial letter ("V" for a status or mode); blank otherwise.
struct tN0183_char : tN0183_Value<char, format_char> {
  tN0183_char() : tN0183_char(' ') {}
  explicit tN0183_char(char initial) : tN0183_Value(initial) {}
};

struct tN0183_string : tN0183_Value<std::string, format_string> {
  tN0183_string() : tN0183_string(std::string()) {}
  explicit tN0183_string(std::string initial) : tN0183_Value(std::move(initial)) {}
};

// Signed decimal degrees; negative_direction is the hemisphere letter of a
// negative value.
struct tN0183_latlong : tN0183_double {
  explicit tN0183_latlong(char negative) : negative_direction(negative) { format = format_latlong; }
  char negative_direction;
};

struct tN0183_latitude : tN0183_latlong {
  tN0183_latitude() : tN0183_latlong('S') {}
};

struct tN0183_longitude : tN0183_latlong {
  tN0183_longitude() : tN0183_latlong('W') { format = format_longitude; }
};

// True and magnetic bearing, radians in [0, 2 pi). The completion rule takes
// the variation from the caller (the boat data's MagneticVariation); the
// variation member is carried along but not used by it.
struct tN0183_bearing {
  tN0183_double true_bearing;
  tN0183_double magnetic_bearing;
  tN0183_double variation;

  // Whether a side holds a value derived from the other (not given by a sentence).
  bool true_derived = false;
  bool magnetic_derived = false;

  double Get(bool use_true) const { return use_true ? true_bearing.value : magnetic_bearing.value; }
  // Gives one side ("T" true, anything else magnetic) as a sentence said it,
  // without completion.
  void Set(char reference, double bearing);
  // Sets the side named by reference ("T" or "M"; another letter or an NA
  // bearing does nothing). A missing variation is then derived from both
  // sides, or with a known variation the other side is completed. A side a
  // sentence gave is never overwritten by a derived value; a derived side
  // follows every new value of the other (else a heading that only comes
  // true would freeze its magnetic side at the first value).
  void Update(char reference, double bearing, double& magnetic_variation);
  void UpdateTrue(double bearing, double& magnetic_variation) { Update('T', bearing, magnetic_variation); }
  void UpdateMagnetic(double bearing, double& magnetic_variation) { Update('M', bearing, magnetic_variation); }
};

struct tUnitFactor {
  char unit;
  double factor;
};

// Unit letter (case-sensitive) to a factor into SI. Built at compile time;
// a map with more than MaxUnits entries does not compile.
class tUnitsMap {
 public:
  static constexpr size_t MaxUnits = 4;
  consteval tUnitsMap(std::initializer_list<tUnitFactor> units) {
    for (const tUnitFactor& u : units) units_[count_++] = u;
  }
  constexpr std::optional<double> Factor(char unit) const {
    for (size_t i = 0; i < count_; ++i) {
      if (units_[i].unit == unit) return units_[i].factor;
    }
    return std::nullopt;
  }

 private:
  std::array<tUnitFactor, MaxUnits> units_{};
  size_t count_ = 0;
};

// metres, feet, fathoms, nautical miles
inline constexpr tUnitsMap distance_map{{'M', 1.0}, {'f', 0.3048}, {'F', 1.8288}, {'N', 1852.0}};
// m/s, knots, km/h
inline constexpr tUnitsMap speed_map{{'M', 1.0}, {'N', 0.514444}, {'K', 0.277778}};
// bar, inches of mercury, pounds per square inch
inline constexpr tUnitsMap pressure_map{{'B', 100000.0}, {'I', 3386.39}, {'P', 6894.76}};
// degrees Celsius (the kelvin offset is added by the reader)
inline constexpr tUnitsMap temperature_map{{'C', 1.0}};
