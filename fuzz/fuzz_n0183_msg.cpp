// The NMEA 0183 sentence record over arbitrary lines: Set_Message, then
// every reader in an order the input picks, then Complete; Create on the
// same text; and a sentence built from the input's bytes. Nothing may read
// past the fields, a reader may not move the cursor backwards or past the
// "*", and whatever Complete or Create finishes must parse back.
//
// The seed lines come from receivers' captures published with the gpsd
// regression tests (BSD-2-Clause); each file is named after its device.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "n0183/n0183_convert.h"
#include "n0183/n0183_msg.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

bool Finite(double v) { return std::isfinite(v); }

bool Wrapped(double v) { return v == N2kDoubleNA || (v >= 0 && v < PIx2); }

// What Set_Message promises about an accepted line.
void CheckParsed(const tZEL_N0183msg& msg) {
  const std::string_view text = msg.sentence.view();
  const size_t star = msg.cs_position();
  Check(msg.prefix == '$' || msg.prefix == '!');
  Check(msg.next_char() == tZEL_N0183msg::FirstField);
  Check(star < text.size() && text[star] == '*' && text.find('*', 1) == star);
  uint8_t sum = 0;
  size_t commas = 0;
  for (char c : text.substr(1, star - 1)) {
    sum ^= static_cast<uint8_t>(c);
    commas += c == ',';
  }
  Check(sum == msg.checksum() && commas == msg.fieldcount && commas > 0);
}

// A finished sentence parses back with the same fields.
void CheckFinished(const tZEL_N0183msg& finished) {
  const std::string_view text = finished.sentence.view();
  Check(text.size() <= tZEL_N0183msg::MaxLineLen && text.ends_with("\r\n"));
  Check(text[finished.cs_position()] == '*');
  const bool has_field = text.substr(0, finished.cs_position()).find(',') != std::string_view::npos;
  tZEL_N0183msg parsed;
  Check(parsed.Set_Message(text) == has_field);
  if (!has_field) return;
  tZEL_N0183msg copy = finished;
  copy.Reset();
  for (int i = 0; i <= parsed.fieldcount; ++i) Check(parsed.NextView() == copy.NextView());
}

// One reader chosen by `which`; checks what it gives.
void ReadOne(tZEL_N0183msg& msg, uint8_t which, double& last_number) {
  double d = 0;
  tN0183_double typed;
  tN0183_bearing bearing;
  switch (which % 14) {
    case 0: {
      const std::string_view field = msg.NextView();
      Check(field.find(',') == std::string_view::npos && field.find('*') == std::string_view::npos);
      break;
    }
    case 1: msg.Next(); break;
    case 2: msg.NextChar(); break;
    case 3: {
      std::string s;
      msg.Next(s);
      break;
    }
    case 4: {
      char c;
      msg.Next(c);
      break;
    }
    case 5: {
      bool b;
      msg.Next(b);
      break;
    }
    case 6: {
      unsigned char v;
      msg.Next(v);
      break;
    }
    case 7: {
      unsigned short v;
      msg.Next(v);
      break;
    }
    case 8: {
      unsigned int v;
      msg.Next(v);
      break;
    }
    case 9:
      if (msg.Next(d, DegToRad)) {
        Check(Finite(d));
        last_number = d;
      }
      break;
    case 10:
      if (msg.NextTyped(typed, distance_map)) Check(Finite(typed.value));
      break;
    case 11:
      if (msg.NextTemperature(typed)) Check(Finite(typed.value));
      break;
    case 12:
      if (msg.NextBearing(bearing)) {
        Check(Finite(bearing.true_bearing.value) && Finite(bearing.magnetic_bearing.value));
        // A true angle with a variation completes a wrapped magnetic side.
        if (bearing.true_bearing.value != N2kDoubleNA && last_number != N2kDoubleNA) {
          double variation = last_number;
          bearing.Update('T', bearing.true_bearing.value, variation);
          Check(Wrapped(bearing.magnetic_bearing.value));
        }
      }
      break;
    default: msg.Skip(); break;
  }
}

void ReadAll(tZEL_N0183msg& msg, const uint8_t* data, size_t size) {
  double last_number = N2kDoubleNA;
  // Every field, then a few reads past the end.
  for (size_t n = 0; n < static_cast<size_t>(msg.fieldcount) + 3; ++n) {
    const uint8_t before = msg.next_char();
    ReadOne(msg, size ? data[n % size] : 0, last_number);
    Check(msg.next_char() >= before && (msg.next_char() <= msg.cs_position() || msg.next_char() == before));
  }
  Check(msg.NextView().empty());
  if (last_number != N2kDoubleNA) {
    Check(Wrapped(MagneticToTrue(last_number, last_number)));
    Check(Wrapped(TrueToMagnetic(last_number, 1.0)));
    Check(Convert_to_N0183_GPStime(last_number * 1e4).size() < 32);
    Convert_from_N0183_GPStime(last_number);
    Convert_from_N0183_LatLong(last_number, 'N');
  }
}

double DoubleAt(const uint8_t* data, size_t size, size_t index) {
  double v = 0;
  if (size >= (index + 1) * sizeof v) std::memcpy(&v, data + index * sizeof v, sizeof v);
  return v;
}

std::string_view Piece(std::string_view text, size_t pos, size_t n) {
  return pos < text.size() ? text.substr(pos, n) : std::string_view();
}

void BuildFrom(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  tZEL_N0183msg msg;
  msg.Build(Piece(text, 0, 3), Piece(text, 3, 2), '$');
  tN0183_double d(DoubleAt(data, size, 0));
  tN0183_latitude lat;
  lat.value = DoubleAt(data, size, 1);
  tN0183_longitude lon;
  lon.value = DoubleAt(data, size, 2);
  tN0183_bearing bearing;
  bearing.magnetic_bearing.value = DoubleAt(data, size, 3);
  const double v = DoubleAt(data, size, 4);
  msg.Add(text.substr(0, 16));
  msg.Add(size ? static_cast<char>(data[0]) : 'A');
  msg.Add(static_cast<int>(size));
  int32_t i = 0;
  if (size >= sizeof i) std::memcpy(&i, data + size - sizeof i, sizeof i);
  msg.Add(i, ",%02i");
  msg.Add(v);
  msg.Add(v, d.value);
  msg.Add(v, ",%03.0f");
  msg.Add(v, 2.0, ",%3.2f");
  msg.Add(v, 'M');
  msg.Add(d, 3.0);
  msg.Add(d, 'N');
  msg.Add(d, 0.5, 'K');
  msg.AddLatLong(lat);
  msg.AddLatLong(lon);
  msg.AddBearing(v);
  msg.AddTrueOrMagnetic(bearing);
  msg.AddBool(size % 2 == 0);
  msg.AddTemp(d, 'C');
  msg.Add();
  if (msg.Complete()) CheckFinished(msg);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);

  tZEL_N0183msg msg;
  if (msg.Set_Message(line)) {
    CheckParsed(msg);
    ReadAll(msg, data, size);
    msg.Reset();
    ReadAll(msg, data + size / 2, size - size / 2);
    if (msg.Complete()) CheckFinished(msg);
  } else {
    Check(msg.Next().empty());
  }

  tZEL_N0183msg created;
  if (created.Create(line)) {
    Check(created.next_char() == tZEL_N0183msg::FirstField);
    CheckFinished(created);
  } else {
    Check(created.NextView().empty());
  }

  BuildFrom(data, size);
  return 0;
}
