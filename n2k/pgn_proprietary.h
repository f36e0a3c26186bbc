#pragma once
// 130840 Maretron proprietary data: one generic sensor value whose encoding
// depends on its data format.

#include <cstdint>

#include "n2k/n2k_field_range.h"
#include "n2k/n2k_msg.h"

// Data formats the generic sensors use; any other writes no value.
enum tN2kMaretronDataFormat : uint16_t {
  N2kDF_Acceleration = 1,
  N2kDF_Angle = 4,
  N2kDF_AngularAcceleration = 5,
  N2kDF_Force = 20,
  N2kDF_Decibel = 31,
  N2kDF_Resistance = 32,
  N2kDF_RotationalRate = 34,
  N2kDF_Speed = 36,
  N2kDF_AngularVelocity = 73,
  N2kDF_Distance = 79,
  N2kDF_Humidity = 84,
  N2kDF_DCVoltage = 106,
  N2kDF_DCCurrent = 114,
};

// An unknown format logs "N2K:  Invalid data format for PGN130840 (<n>)"
// and the message carries the header and the final 0 only.
void ZEL_SetN2kPGN130840_Maretron(tN2kMsg& msg, uint16_t MfgDefinerCode, uint8_t Instance, uint16_t DataFormat,
                                  double Value);
// The value field of a data format, in the value's own units (a format
// that scales its value scales the resolution back); resolution 0 for an
// unknown format, which holds nothing.
tN2kFieldRange N2kPGN130840ValueRange(uint16_t DataFormat);
// False (Value NA) for a format it cannot decode.
bool ZEL_ParseN2kPGN130840_Maretron(const tN2kMsg& msg, uint16_t& MfgDefinerCode, uint8_t& Instance,
                                    uint16_t& DataFormat, double& Value);
