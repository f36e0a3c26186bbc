#pragma once
// 126720 in the gateway's Garmin custom-field form: one number and its label
// for a display's user field. The layout is the gateway's own, in one place:
//
//   bytes 0-1  E5 98       proprietary header, little-endian: manufacturer 229
//                          (bits 0-10), reserved 11 (bits 11-12), industry
//                          group 4, marine (bits 13-15)
//   byte  2    field number
//   byte  3    data type
//   byte  4    display format (0: the number is not valid)
//   bytes 5-8  the number, signed, 0.001 per bit; 0x7FFFFFFF not available
//              (also for a number the field cannot hold)
//   byte  9    timeout in whole seconds after which the display drops the
//              number; 255: none (and any timeout above 254 s)
//   byte  10-  label: length (label + 2), 1 (ASCII), the text, at most 32 characters
//
// The timeout is in seconds, not milliseconds: a millisecond count in eight
// bits wraps for anything above a quarter of a second.

#include <cstddef>
#include <cstdint>

#include "n2k/n2k_msg.h"

constexpr uint16_t N2kGarminProprietaryHeader = 229 | (3 << 11) | (4 << 13);
constexpr uint8_t N2kGarminNoTimeout = 255;
constexpr int N2kGarminMaxLabelLen = 32;

struct tN2kGarminField {
  uint8_t FieldNumber = 0;
  uint8_t DataType = 0;
  uint8_t Format = 0;
  double Value = N2kDoubleNA;
  uint8_t Timeout_s = N2kGarminNoTimeout;
};

void ZEL_SetN2kPGN126720_Garmin(tN2kMsg& msg, const tN2kGarminField& Field, const char* Label);
// False for another PGN or another proprietary header. Label sizes as for tN2kMsg::GetVarStr.
bool ZEL_ParseN2kPGN126720_Garmin(const tN2kMsg& msg, tN2kGarminField& Field, size_t& LabelSize, char* Label);
