#pragma once
// tZEL_N0183msg: the one record every NMEA 0183 sentence passes through. It
// parses a received line and hands its fields out one by one, in order, to
// the inbound handlers; it builds outgoing sentences field by field and
// finishes them with checksum and line end.
//
// Lengths. The read cursor and the "*" position are 8-bit, so a sentence -
// "$" through the two checksum digits - is at most MaxSentenceLen (255)
// characters:
//   - Set_Message refuses a longer line. One final line end ("\r\n", "\n"
//     or "\r") does not count, so a full-length line with "\r\n" is 257.
//   - Create refuses a text longer than MaxBodyLen (252), the room left for
//     "*hh".
//   - A field that would take a built sentence past MaxBodyLen is not
//     written; from then on the record writes nothing more and Complete
//     refuses the sentence, so a cut sentence is never sent.
//
// Memory. The text lives in the record (fixed arrays); parsing and the
// readers that give views or numbers never allocate. Next() and
// Next(std::string&) copy the field into a string (short fields fit the
// string's own buffer). A view from NextView() stays valid until the record
// is next changed.
//
// Failure. Every reader and writer reports through its result; nothing is
// printed. After a refused Set_Message or Create the readers find no field.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "n0183/fixed_text.h"
#include "n0183/n0183_values.h"

class tZEL_N0183msg {
 public:
  static constexpr size_t MaxSentenceLen = 255;
  static constexpr size_t MaxBodyLen = MaxSentenceLen - 3;  // before "*hh"
  static constexpr size_t MaxLineLen = MaxSentenceLen + 2;  // with "\r\n"
  static constexpr size_t MaxHeaderText = 8;                // talker or formatter given to Build
  static constexpr uint8_t FirstField = 7;                  // just past "$TTSSS,"

  char prefix = ' ';                   // "$" or "!"
  tFixedText<MaxHeaderText> source;    // talker: characters 1-2 ("GP")
  tFixedText<MaxHeaderText> id;        // formatter: characters 3-5 ("RMC")
  char sid = ' ';                      // GSV: last character of field 2 (its sentence number); else blank
  tFixedText<MaxLineLen> sentence;     // the whole line, line end included
  uint8_t fieldcount = 0;              // commas before the "*"

  // ---- parsing ----

  // A received line, possibly still ending in "\r\n". False when it is too
  // long or too short, lacks "$"/"!", has no "*" or no comma, or its
  // checksum is not two upper-case hex digits equal to the XOR of the
  // characters between the start character and the "*".
  bool Set_Message(std::string_view line);
  void Reset() { _next_char = FirstField; }

  // Every reader consumes exactly its fields, empty or not. Past the last
  // field a reader finds an empty field and the cursor stays.
  std::string_view NextView();
  std::string Next();
  char NextChar();                // first character, blank when empty
  bool Next(std::string& target);  // false when empty, target unchanged
  bool Next(char& target);         // true only for exactly one character
  bool Next(bool& target);         // "A" true, "V" false; else false, target unchanged
  // Decimal (text that is no number gives 0), cut to the target's width;
  // false when empty.
  bool Next(unsigned char& target);
  bool Next(unsigned short& target);
  bool Next(unsigned int& target);
  // Read as a double and multiplied by scale; false when empty. Text that is
  // no finite number gives 0.
  bool Next(double& target, double scale);
  // Value and unit letter: a letter of the map scales the value into SI,
  // another letter leaves it as read. False, with both fields passed and
  // the target unchanged, when the value is empty.
  bool NextTyped(tN0183_double& target, const tUnitsMap& units);
  // Degrees and reference: "T" sets true_bearing, anything else
  // magnetic_bearing, in radians (no completion). False when the angle is empty.
  bool NextBearing(tN0183_bearing& target);
  // Position ddmm.mmmm and hemisphere into signed degrees. False, both
  // fields passed and the target unchanged, when the value is empty,
  // anything but digits with at most one decimal point, or beyond 90
  // (latitude) or 180 degrees.
  bool NextLatLong(tN0183_latlong& target);
  // Degrees Celsius (a unit letter not in temperature_map is taken as
  // Celsius too) into kelvin.
  bool NextTemperature(tN0183_double& target);
  void Skip() { NextView(); }

  // ---- building ----

  // Starts prefix + source + id, e.g. "$ZQRMC". Longer talker or formatter
  // texts than MaxHeaderText make a sentence that Complete refuses.
  void Build(std::string_view formatter, std::string_view talker, char start);

  // Each appends one field beginning with ",". A "not available" input
  // (N2kDoubleNA, N2kInt32NA, a value that is not finite) appends the empty
  // field(s) and gives false; so does a field that does not fit. Formats are printf formats of the
  // program with their comma (format_double, a holder's format, ...).
  bool Add();  // an empty field; false
  bool Add(std::string_view text);
  bool Add(char c);
  bool Add(int v);
  bool Add(int v, const char* format);
  bool Add(double v);
  bool Add(double v, double multiplier);
  bool Add(double v, const char* format);
  bool Add(double v, double multiplier, const char* format);
  bool Add(double v, char unit);  // ",%.2f" and the unit
  bool Add(double v, double multiplier, char unit);  // ",%.2f" and the unit
  bool Add(double v, double multiplier, const char* format, char unit);
  bool Add(const tN0183_double& d, double multiplier);  // the holder's format
  bool Add(const tN0183_double& d, char unit);  // ",%.2f", not the holder's format
  bool Add(const tN0183_double& d, double multiplier, char unit);
  bool AddLatLong(const tN0183_latlong& position);  // ddmm.mmmm and hemisphere
  bool AddBearing(double radians);  // |degrees| and "W" for negative, "E" otherwise
  bool AddTrueOrMagnetic(const tN0183_bearing& bearing);  // degrees with "T", else "M"
  bool AddBool(bool status);  // "A" / "V"
  bool AddTemp(const tN0183_double& kelvin, char unit);  // "C" only; other units write empty fields

  // Drops trailing empty fields and appends "*hh\r\n". False, with the
  // sentence left as it is, when nothing but the header is left or a field
  // did not fit.
  bool Complete();
  // A whole sentence without checksum (configured test sentences): header
  // checked as by Set_Message (here more than six characters), then
  // Complete(); the cursor is at the first field.
  bool Create(std::string_view text);

  // For tests and diagnostics.
  uint8_t next_char() const { return _next_char; }
  uint8_t cs_position() const { return _cs_position; }
  uint8_t checksum() const { return _checksum; }

 private:
  void Clear();
  void SetHeader(std::string_view text);
  template <typename T>
  bool NextInteger(T& target);
  bool PutField(std::string_view text);
  template <typename T>
  bool PutFormat(const char* format, T v);
  bool AddValueAndUnit(double v, const char* format, char unit);

  uint8_t _next_char = FirstField;  // first character of the next field
  uint8_t _cs_position = 0;         // index of the "*"; no field lies at or past it
  uint8_t _checksum = 0;
  bool _overflow = false;  // a built field did not fit
};
