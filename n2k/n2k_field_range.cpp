/*
 * Checks whether a scaled value fits a field. It rounds the value to whole steps and accepts up to
 * 2^bits-4 steps, so an unsigned byte takes 0..252 and a signed byte takes -128..124.
 */
#include "n2k/n2k_field_range.h"

#include <cmath>

double N2kFieldValue(double value, tN2kFieldRange field) {
  if (N2kIsNA(value) || !std::isfinite(value) || !(field.resolution > 0)) return N2kDoubleNA;
  const double steps = std::round(value / field.resolution);
  const int magnitude_bits = field.is_signed ? field.bits - 1 : field.bits;
  const double highest = std::ldexp(1.0, magnitude_bits) - 4;
  const double lowest = field.is_signed ? -std::ldexp(1.0, magnitude_bits) : 0;
  return steps >= lowest && steps <= highest ? value : N2kDoubleNA;
}
