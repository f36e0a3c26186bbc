/*
 * Sets one side of a bearing pair as a sentence gave it, then completes the pair with the caller's
 * magnetic variation.
 */
#include "n0183/n0183_values.h"

#include "n0183/n0183_convert.h"

void tN0183_bearing::Set(char reference, double bearing) {
  const bool is_true = reference == 'T';
  (is_true ? true_bearing : magnetic_bearing).value = bearing;
  (is_true ? true_derived : magnetic_derived) = false;
}

void tN0183_bearing::Update(char reference, double bearing, double& magnetic_variation) {
  if (bearing == N2kDoubleNA || (reference != 'T' && reference != 'M')) return;
  const bool is_true = reference == 'T';
  Set(reference, bearing);
  tN0183_double& other = is_true ? magnetic_bearing : true_bearing;
  bool& other_derived = is_true ? magnetic_derived : true_derived;
  // Example: true 1.0 is given, the variation is NA and the magnetic side holds 0.9, so the
  // variation becomes 0.1.
  if (magnetic_variation == N2kDoubleNA) {
    // A plain difference, as the sides stand.
    if (other.value != N2kDoubleNA) magnetic_variation = true_bearing.value - magnetic_bearing.value;
  } else if (other.value == N2kDoubleNA || other_derived) {
    other.value = is_true ? TrueToMagnetic(bearing, magnetic_variation) : MagneticToTrue(bearing, magnetic_variation);
    other_derived = true;
  }
}
