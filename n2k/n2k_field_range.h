#pragma once
// What a scaled field of a PGN can carry. The writers of tN2kMsg send an
// unsigned field's impossible values as not available but wrap a signed
// field's; a measured value that does not fit must never go out as another
// number, so the sender asks here first.

#include <cstdint>

#include "n2k/n2k_msg.h"

struct tN2kFieldRange {
  uint8_t bits;  // 8 .. 32
  bool is_signed;
  double resolution;  // one step of the field, in the caller's units
};

// value when the field holds it, else N2kDoubleNA (also for NaN, infinity and
// NA itself). The three top codes of a field mean not available, error and
// reserved, so they hold no value.
double N2kFieldValue(double value, tN2kFieldRange field);
