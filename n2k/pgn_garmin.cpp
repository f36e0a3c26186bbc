/*
 * Writes and reads the Garmin custom-field form of 126720, one number plus a variable label, after
 * a fixed proprietary header word.
 */
#include "n2k/pgn_garmin.h"

#include <cmath>

#include "n2k/pgn_fields.h"
#include "n2k/pgn_table.h"

namespace {

constexpr double kValueResolution = 0.001;
// The largest raw value kept below 0x7FFFFFFF, so about 2147483.646 is the biggest sendable
// number; anything larger in magnitude goes out as not available.
constexpr double kLargestValue = 0x7FFFFFFE * kValueResolution;

}  // namespace

void ZEL_SetN2kPGN126720_Garmin(tN2kMsg& msg, const tN2kGarminField& f, const char* Label) {
  N2kBeginPGN<126720>(msg);
  msg.Add2ByteUInt(N2kGarminProprietaryHeader);
  msg.AddByte(f.FieldNumber);
  msg.AddByte(f.DataType);
  msg.AddByte(f.Format);
  // A number too large for the field is not wrapped into another one.
  const bool fits = std::fabs(f.Value) <= kLargestValue;
  msg.Add4ByteDouble(fits ? f.Value : N2kDoubleNA, kValueResolution);
  msg.AddByte(f.Timeout_s);
  msg.AddVarStr(Label, N2kGarminMaxLabelLen);
}

bool ZEL_ParseN2kPGN126720_Garmin(const tN2kMsg& msg, tN2kGarminField& f, size_t& LabelSize, char* Label) {
  if (msg.PGN != 126720) return false;
  const tN2kFieldCursor rd(msg);
  int i = 0;
  // A message with another header word is rejected before any field of f is written.
  if (rd.Get2ByteUInt(i) != N2kGarminProprietaryHeader) return false;
  f.FieldNumber = rd.GetByte(i);
  f.DataType = rd.GetByte(i);
  f.Format = rd.GetByte(i);
  f.Value = rd.Get4ByteDouble(kValueResolution, i);
  f.Timeout_s = rd.GetByte(i);
  // The overall result is the label read; if it fails the cursor jumps to the payload end.
  return rd.GetVarStr(LabelSize, Label, i);
}
