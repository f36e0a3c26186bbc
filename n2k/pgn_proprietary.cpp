/*
 * Encodes and decodes the single-value Maretron 130840 message, where a data-format code chooses
 * the value field's width, sign and scale. All three functions look formats up in the one
 * kDataFormats table through FindFormat. The encoder multiplies the value by the format's Factor
 * and writes it at Resolution. The decoder reads the same width and divides by Factor, and
 * N2kPGN130840ValueRange reports the resulting field to callers. A format missing from the table
 * gets no value bytes when encoding and makes decoding return false.
 */
#include "n2k/pgn_proprietary.h"

#include <cstdio>

#include "n2k/pgn_fields.h"
#include "n2k/pgn_table.h"

namespace {

enum class tWidth : uint8_t { S16, U16, S24, S32 };

// Wire value = Value x Factor at Resolution.
struct tDataFormat {
  uint16_t Format;
  tWidth Width;
  double Resolution;
  double Factor;
};

// Each format code appears once, so FindFormat returns the only match. Decibel is the one unsigned
// entry.
constexpr tDataFormat kDataFormats[] = {
    {N2kDF_Acceleration, tWidth::S16, 0.01, 1},
    {N2kDF_Angle, tWidth::S16, 1e-4, 1},
    {N2kDF_AngularAcceleration, tWidth::S16, 0.1, 1},
    {N2kDF_DCVoltage, tWidth::S16, 0.1, 1},
    {N2kDF_DCCurrent, tWidth::S16, 0.1, 1},
    {N2kDF_Force, tWidth::S24, 0.01, 1},
    {N2kDF_Decibel, tWidth::U16, 0.01, 1},
    {N2kDF_Resistance, tWidth::S32, 1, 1},
    {N2kDF_RotationalRate, tWidth::S16, 1, 1},
    {N2kDF_Speed, tWidth::S16, 0.001, 1},
    {N2kDF_AngularVelocity, tWidth::S16, 0.001, 32},
    {N2kDF_Distance, tWidth::S32, 0.001, 1},
    {N2kDF_Humidity, tWidth::S16, 0.001, 0.25},
};

constexpr const tDataFormat* FindFormat(uint16_t format) {
  for (const auto& f : kDataFormats) {
    if (f.Format == format) return &f;
  }
  return nullptr;
}
// Checked at compile time: humidity (84) keeps its 0.25 factor, and code 2, which is not in the
// table, finds nothing.
static_assert(FindFormat(84)->Factor == 0.25 && FindFormat(2) == nullptr);

}  // namespace

tN2kFieldRange N2kPGN130840ValueRange(uint16_t DataFormat) {
  const tDataFormat* f = FindFormat(DataFormat);
  if (f == nullptr) return {0, false, 0};
  const uint8_t bits = f->Width == tWidth::S24 ? 24 : f->Width == tWidth::S32 ? 32 : 16;
  // Dividing by Factor gives the step in the caller's units: angular velocity 0.001/32 = 3.125e-5
  // per count, humidity 0.001/0.25 = 0.004.
  return {bits, f->Width != tWidth::U16, f->Resolution / f->Factor};
}

// definer, instance, format, value (by format), 00
void ZEL_SetN2kPGN130840_Maretron(tN2kMsg& msg, uint16_t MfgDefinerCode, uint8_t Instance, uint16_t DataFormat,
                                  double Value) {
  N2kBeginPGN<130840>(msg);
  msg.Add2ByteUInt(MfgDefinerCode);
  msg.AddByte(Instance);
  msg.Add2ByteUInt(DataFormat);
  const tDataFormat* f = FindFormat(DataFormat);
  if (f == nullptr) {
    std::printf("N2K:  Invalid data format for PGN130840 (%u)\n", static_cast<unsigned>(DataFormat));
  } else {
    // Scaling NA would turn the marker into a number.
    const double v = N2kIsNA(Value) ? Value : Value * f->Factor;
    switch (f->Width) {
      case tWidth::S16: msg.Add2ByteDouble(v, f->Resolution); break;
      case tWidth::U16: msg.Add2ByteUDouble(v, f->Resolution); break;
      case tWidth::S24: msg.Add3ByteDouble(v, f->Resolution); break;
      case tWidth::S32: msg.Add4ByteDouble(v, f->Resolution); break;
    }
  }
  msg.AddByte(0);
}

bool ZEL_ParseN2kPGN130840_Maretron(const tN2kMsg& msg, uint16_t& MfgDefinerCode, uint8_t& Instance,
                                    uint16_t& DataFormat, double& Value) {
  if (msg.PGN != 130840) return false;
  const tN2kFieldCursor rd(msg);
  int i = 0;
  MfgDefinerCode = rd.Get2ByteUInt(i);
  Instance = rd.GetByte(i);
  DataFormat = rd.Get2ByteUInt(i);
  Value = N2kDoubleNA;
  const tDataFormat* f = FindFormat(DataFormat);
  if (f == nullptr) return false;
  switch (f->Width) {
    case tWidth::S16: Value = rd.Get2ByteDouble(f->Resolution, i); break;
    case tWidth::U16: Value = rd.Get2ByteUDouble(f->Resolution, i); break;
    case tWidth::S24: Value = rd.Get3ByteSignedDouble(f->Resolution, i); break;
    case tWidth::S32: Value = rd.Get4ByteDouble(f->Resolution, i); break;
  }
  // Undoes the encoder's multiply: 12500 humidity counts read as 12.5, and dividing by 0.25 gives
  // 50.
  if (!N2kIsNA(Value)) Value /= f->Factor;
  return true;
}
