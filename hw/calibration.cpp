#include "hw/calibration.h"

#include <string>

#include "core/config.h"
#include "core/utils.h"

void tPolynomial::Load_Coefficients() {
  coefficients.fill(0);
  n_coefficients = 0;
  polynomial_calibration = GetConfigValue_base("caltype") == "advanced";
  if (!polynomial_calibration) return;
  while (n_coefficients < max_n_coefficients) {
    const std::string text = GetConfigValue_base("coefficients/c" + std::to_string(n_coefficients));
    if (text.empty()) break;
    coefficients[n_coefficients++] = Safe_stold(text);
  }
  // A constant is no calibration of a sender.
  if (n_coefficients < 2) {
    polynomial_calibration = false;
    n_coefficients = 0;
    coefficients.fill(0);
  }
}

double tPolynomial::Calibrate(double base) const {
  if (!polynomial_calibration) return base;
  // Fourth order at most; the coefficients are for percent of the range.
  const long double p = 100.0L * base;
  long double sum = 0;
  for (int i = 4; i >= 0; --i) sum = sum * p + coefficients[static_cast<size_t>(i)];
  return static_cast<double>(sum / 100.0L);
}
