#pragma once
// Optional user calibration of a normalised reading (0..1): a polynomial in
// percent of the range, from the slot's "caltype" and "coefficients/c<n>".

#include <array>
#include <cstdint>

class tPolynomial {
 public:
  static constexpr int max_n_coefficients = 8;

  // Reads the settings relative to the configuration base. Calibration is on
  // for "caltype" "advanced" with at least two coefficients.
  void Load_Coefficients();
  // The calibrated reading: base itself when calibration is off.
  double Calibrate(double base) const;

  uint8_t n_coefficients = 0;
  std::array<long double, max_n_coefficients> coefficients{};
  bool polynomial_calibration = false;
};
