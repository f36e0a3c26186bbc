/*
 * Implements tZEL_N0183msg's reading and writing. Set_Message checks a received line's length,
 * header, start character and checksum, then records the comma count and the "*" position; the
 * readers walk the fields through NextView, which never passes the "*". Building runs Build, then
 * Add calls that each append a comma and a field through PutField or PutFormat, which raise a
 * sticky overflow flag on the first field that would pass MaxBodyLen; Complete then trims trailing
 * empty fields and appends the checksum. Create sends a whole text through the same header check
 * and Complete.
 */
#include "n0183/n0183_msg.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "core/utils.h"
#include "n0183/n0183_convert.h"

namespace {

constexpr double KelvinOffset = 273.15;

// One final "\r\n", "\n" or "\r" does not count toward the length limit.
std::string_view WithoutLineEnd(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// Upper-case hex only; -1 for anything else.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

uint8_t XorOf(std::string_view text) {
  uint8_t sum = 0;
  for (char c : text) sum ^= static_cast<uint8_t>(c);
  return sum;
}

// "inf" and "nan" are no numbers in a sentence; they would also poison every
// sum and wrap made from them. Double precision: a float cannot hold a time
// of day to its hundredths (hhmmss.ss) nor an altitude to the millimetre.
double ParseNumber(std::string_view field) {
  const double v = Safe_stod(field);
  return std::isfinite(v) ? v : 0.0;
}

// Digits with at most one decimal point (ddmm.mmmm): what strtod reads whole.
bool PlainDecimal(std::string_view text) {
  const size_t point = text.find('.');
  const bool one_point = point == std::string_view::npos || text.find('.', point + 1) == std::string_view::npos;
  return one_point && text.find_first_of("0123456789") != std::string_view::npos &&
         text.find_first_not_of("0123456789.") == std::string_view::npos;
}

// Nothing that is not a number goes out as "nan" or "inf": it is written as
// unavailable.
bool Unavailable(double v) { return v == N2kDoubleNA || !std::isfinite(v); }

// The conversion letter of a format with exactly one value, else 0.
char Conversion(std::string_view format) {
  char letter = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    i = format.find_first_not_of("-+ #0123456789.", i + 1);
    if (i == std::string_view::npos) return 0;
    if (format[i] == '%') continue;
    if (letter != 0) return 0;
    letter = format[i];
  }
  return letter;
}

// A format that does not take the value's type would be undefined
// behaviour in printf; such a field is refused like one that does not fit.
template <typename T>
bool FormatTakes(const char* format) {
  const std::string_view letters = std::is_same_v<T, int> ? "diouxXc" : "fFeEgGaA";
  const char letter = Conversion(format);
  return letter != 0 && letters.find(letter) != std::string_view::npos;
}

}  // namespace

void tZEL_N0183msg::Clear() {
  prefix = ' ';
  source.clear();
  id.clear();
  sid = ' ';
  sentence.clear();
  fieldcount = 0;
  _next_char = FirstField;
  _cs_position = 0;
  _checksum = 0;
  _overflow = false;
}

// Fixed positions: callers make sure the text has at least six characters, and FirstField (7)
// relies on this two-plus-three layout.
void tZEL_N0183msg::SetHeader(std::string_view text) {
  prefix = text[0];
  source.assign(text.substr(1, 2));
  id.assign(text.substr(3, 3));
}

// ---- parsing ----

bool tZEL_N0183msg::Set_Message(std::string_view line) {
  Clear();
  // Only the length is judged without the line end; the stored sentence keeps it.
  if (WithoutLineEnd(line).size() > MaxSentenceLen) return false;
  sentence.assign(line);
  if (line.size() < 6) return false;
  SetHeader(line);
  if (prefix != '$' && prefix != '!') return false;
  if (line[1] == '*') return false;

  // For GSV, sid is overwritten by each character after the second comma until the third comma is
  // counted, so it ends as the last character of field 2: "$GPGSV,3,02,11" gives '2', and an empty
  // field 2 gives ','.
  const bool gsv = id == "GSV";
  size_t i = 1;
  size_t commas = 0;
  // The XOR covers every character after the start character up to, but not including, the "*".
  for (; i < line.size() && line[i] != '*'; ++i) {
    _checksum ^= static_cast<uint8_t>(line[i]);
    if (line[i] == ',') ++commas;
    if (gsv && commas == 2) sid = line[i];
  }
  if (i == line.size() || commas == 0) return false;
  // The length limit puts an accepted "*" at index 252 at most.
  if (i + 2 >= line.size()) return false;
  const int high = HexDigit(line[i + 1]);
  const int low = HexDigit(line[i + 2]);
  // Both digits must be upper-case hex: a checksum of 0x4A matches "4A" but not "4a".
  if (high < 0 || low < 0 || ((high << 4) | low) != _checksum) return false;
  // The header ends in a comma, so the comma count equals the number of fields: "$GPGLL,a,b*hh"
  // has two.
  fieldcount = static_cast<uint8_t>(commas);
  _cs_position = static_cast<uint8_t>(i);
  return true;
}

std::string_view tZEL_N0183msg::NextView() {
  // After a refused Set_Message, Clear left _cs_position at 0, so end is 0 and every reader finds
  // nothing.
  const size_t end = std::min<size_t>(_cs_position, sentence.size());
  if (_next_char >= end) return {};
  const std::string_view fields = sentence.view().substr(0, end);
  const size_t comma = fields.find(',', _next_char);
  const size_t stop = comma == std::string_view::npos ? end : comma;
  const std::string_view field = fields.substr(_next_char, stop - _next_char);
  // On the last field the cursor stops at end rather than past it. For "$GPGLL,a,b*hh" the reads
  // give "a" (cursor 9), then "b" (cursor 10, the "*"), then empty fields with the cursor kept at
  // 10.
  _next_char = static_cast<uint8_t>(stop < end ? stop + 1 : stop);
  return field;
}

std::string tZEL_N0183msg::Next() { return std::string(NextView()); }

char tZEL_N0183msg::NextChar() {
  const std::string_view field = NextView();
  return field.empty() ? ' ' : field[0];
}

bool tZEL_N0183msg::Next(std::string& target) {
  const std::string_view field = NextView();
  if (field.empty()) return false;
  target.assign(field);
  return true;
}

bool tZEL_N0183msg::Next(char& target) {
  const std::string_view field = NextView();
  if (field.size() != 1) return false;
  target = field[0];
  return true;
}

bool tZEL_N0183msg::Next(bool& target) {
  const std::string_view field = NextView();
  if (field != "A" && field != "V") return false;
  target = field == "A";
  return true;
}

template <typename T>
bool tZEL_N0183msg::NextInteger(T& target) {
  const std::string_view field = NextView();
  if (field.empty()) return false;
  // The number is cut by the cast, so "300" read into an unsigned char gives 300 mod 256 = 44.
  target = static_cast<T>(Safe_stoi(field));
  return true;
}

bool tZEL_N0183msg::Next(unsigned char& target) { return NextInteger(target); }
bool tZEL_N0183msg::Next(unsigned short& target) { return NextInteger(target); }
bool tZEL_N0183msg::Next(unsigned int& target) { return NextInteger(target); }

bool tZEL_N0183msg::Next(double& target, double scale) {
  const std::string_view field = NextView();
  if (field.empty()) return false;
  target = ParseNumber(field) * scale;
  return true;
}

bool tZEL_N0183msg::NextTyped(tN0183_double& target, const tUnitsMap& units) {
  double value = 0;
  if (!Next(value, 1.0)) {
    // The unit field is passed as well, so the cursor stays aligned with the sentence's
    // value-and-unit pairs.
    Skip();
    return false;
  }
  const char unit = NextChar();
  // A field that reads as exactly N2kDoubleNA stays that marker and is not scaled; a letter
  // missing from the map leaves the value as read.
  if (value != N2kDoubleNA) {
    if (const auto factor = units.Factor(unit)) value *= *factor;
  }
  target.value = value;
  return true;
}

bool tZEL_N0183msg::NextBearing(tN0183_bearing& target) {
  double angle = 0;
  if (!Next(angle, DegToRad)) {
    Skip();
    return false;
  }
  target.Set(NextChar(), angle);
  return true;
}

bool tZEL_N0183msg::NextLatLong(tN0183_latlong& target) {
  // Both fields are read before any check, so the cursor passes the pair even when the position is
  // refused.
  const std::string_view field = NextView();
  const char hemisphere = NextChar();
  // The hemisphere gives the sign; other text would read as 0 (a position
  // off Africa) or as a mangled number.
  if (!PlainDecimal(field)) return false;
  const double degrees = Convert_from_N0183_LatLong(Safe_stod(field), hemisphere);
  // No position lies beyond the poles or the date line.
  const double limit = target.negative_direction == 'W' ? 180.0 : 90.0;
  if (std::fabs(degrees) > limit) return false;
  target.value = degrees;
  return true;
}

bool tZEL_N0183msg::NextTemperature(tN0183_double& target) {
  if (!NextTyped(target, temperature_map)) return false;
  target.value += KelvinOffset;
  return true;
}

// ---- building ----

void tZEL_N0183msg::Build(std::string_view formatter, std::string_view talker, char start) {
  Clear();
  prefix = start;
  // The chain stops at the first assign or append that does not fit, and the record is then marked
  // overflowed.
  _overflow = !(source.assign(talker) && id.assign(formatter) && sentence.push_back(start) &&
                sentence.append(talker) && sentence.append(formatter));
}

bool tZEL_N0183msg::PutField(std::string_view text) {
  // The 1 is the comma: with 250 characters written, a field "12" would make 253 > 252, so it is
  // refused and every later field is refused too.
  if (_overflow || sentence.size() + 1 + text.size() > MaxBodyLen) {
    _overflow = true;
    return false;
  }
  sentence.push_back(',');
  sentence.append(text);
  return true;
}

template <typename T>
bool tZEL_N0183msg::PutFormat(const char* format, T v) {
  const size_t before = sentence.size();
  // On any failure the text is cut back to its length before the call, so no partial field stays.
  // FormatTakes refuses a mismatch, such as an integer format given a double.
  if (_overflow || !FormatTakes<T>(format) || !sentence.append_format(format, v) || sentence.size() > MaxBodyLen) {
    sentence.resize(before);
    _overflow = true;
    return false;
  }
  return true;
}

bool tZEL_N0183msg::AddValueAndUnit(double v, const char* format, char unit) {
  // Two empty fields keep every later field in its position.
  if (Unavailable(v)) {
    Add();
    Add();
    return false;
  }
  return PutFormat(format, v) && Add(unit);
}

bool tZEL_N0183msg::Add() {
  // Returns false even though an empty field was written, so callers that OR the results count
  // only real values.
  PutField({});
  return false;
}

bool tZEL_N0183msg::Add(std::string_view text) { return PutField(text); }
bool tZEL_N0183msg::Add(char c) { return PutField(std::string_view(&c, 1)); }
bool tZEL_N0183msg::Add(int v) { return Add(v, format_integer); }

bool tZEL_N0183msg::Add(int v, const char* format) {
  if (v == N2kInt32NA) return Add();
  return PutFormat(format, v);
}

bool tZEL_N0183msg::Add(double v) { return Add(v, format_double); }
bool tZEL_N0183msg::Add(double v, double multiplier) { return Add(v, multiplier, format_double); }

bool tZEL_N0183msg::Add(double v, const char* format) {
  if (Unavailable(v)) return Add();
  return PutFormat(format, v);
}

bool tZEL_N0183msg::Add(double v, double multiplier, const char* format) {
  // Only the marker is checked before multiplying; a product that is not finite is caught by
  // Unavailable in the overload it calls.
  if (v == N2kDoubleNA) return Add();
  return Add(v * multiplier, format);
}

bool tZEL_N0183msg::Add(double v, char unit) { return AddValueAndUnit(v, format_double, unit); }

// An unavailable value stays unavailable whatever the multiplier (the plain
// product of -1e9 and a unit factor would be printed as a number).
bool tZEL_N0183msg::Add(const tN0183_double& d, double multiplier) { return Add(d.value, multiplier, d.format); }

bool tZEL_N0183msg::Add(const tN0183_double& d, char unit) { return AddValueAndUnit(d.value, format_double, unit); }

bool tZEL_N0183msg::Add(const tN0183_double& d, double multiplier, char unit) {
  return Add(d.value, multiplier, d.format, unit);
}

bool tZEL_N0183msg::Add(double v, double multiplier, char unit) { return Add(v, multiplier, format_double, unit); }

bool tZEL_N0183msg::Add(double v, double multiplier, const char* format, char unit) {
  return AddValueAndUnit(v == N2kDoubleNA ? N2kDoubleNA : v * multiplier, format, unit);
}

bool tZEL_N0183msg::AddLatLong(const tN0183_latlong& position) {
  const double v = position.value;
  if (v == N2kDoubleNA) return AddValueAndUnit(N2kDoubleNA, position.format, ' ');
  // Rounded to the 0.0001' written first: a hair under a whole degree is
  // that degree, never minute 60 of the one below.
  const double minutes = std::round(std::fabs(v) * 60 * 1e4) / 1e4;
  const double degrees = std::floor(minutes / 60);
  const char hemisphere = position.negative_direction == 'W' ? (v < 0 ? 'W' : 'E') : (v < 0 ? 'S' : 'N');
  return AddValueAndUnit(degrees * 100 + (minutes - degrees * 60), position.format, hemisphere);
}

bool tZEL_N0183msg::AddBearing(double radians) {
  if (radians == N2kDoubleNA) return AddValueAndUnit(N2kDoubleNA, format_double, ' ');
  // -0.05 rad gives 2.86 with 'W'.
  return AddValueAndUnit(std::fabs(radians * RadToDeg), format_double, radians < 0 ? 'W' : 'E');
}

bool tZEL_N0183msg::AddTrueOrMagnetic(const tN0183_bearing& bearing) {
  // A known true bearing wins, so magnetic goes out only when true is unknown.
  if (bearing.true_bearing.value != N2kDoubleNA) {
    return AddValueAndUnit(bearing.true_bearing.value * RadToDeg, format_double, 'T');
  }
  const double magnetic = bearing.magnetic_bearing.value;
  return AddValueAndUnit(magnetic == N2kDoubleNA ? N2kDoubleNA : magnetic * RadToDeg, format_double, 'M');
}

bool tZEL_N0183msg::AddBool(bool status) { return Add(status ? 'A' : 'V'); }

bool tZEL_N0183msg::AddTemp(const tN0183_double& kelvin, char unit) {
  // Any unit other than 'C' gives two empty fields, even for a known temperature.
  const bool known = unit == 'C' && kelvin.value != N2kDoubleNA;
  return AddValueAndUnit(known ? kelvin.value - KelvinOffset : N2kDoubleNA, format_double, unit);
}

bool tZEL_N0183msg::Complete() {
  if (_overflow) return false;
  const std::string_view text = sentence.view();
  // A built sentence has no "*", so star is its length; in a text given to Create everything from
  // a "*" on is dropped.
  const size_t star = std::min(text.find('*'), text.size());
  if (star == 0) return false;
  size_t last = star - 1;
  while (last > 1 && text[last] == ',') --last;
  // last at 5 or below means only the header is left: "$ZQMTW,,," is trimmed back to index 5 and
  // refused, while "$ZQMTW,12.5,C" is kept.
  if (last <= 5 || last + 1 > MaxBodyLen) return false;
  sentence.resize(last + 1);
  const std::string_view body = sentence.view();
  _checksum = XorOf(body.substr(1));
  fieldcount = static_cast<uint8_t>(std::count(body.begin(), body.end(), ','));
  _cs_position = static_cast<uint8_t>(body.size());
  // Upper-case hex, the form Set_Message accepts.
  sentence.append_format("*%02X\r\n", static_cast<unsigned>(_checksum));
  return true;
}

bool tZEL_N0183msg::Create(std::string_view text) {
  Clear();
  // At least one character past the six of the header is needed.
  if (text.size() <= 6 || text.size() > MaxBodyLen) return false;
  SetHeader(text);
  if (prefix != '$' && prefix != '!') return false;
  sentence.assign(text);
  if (!Complete()) return false;
  _next_char = FirstField;
  return true;
}
