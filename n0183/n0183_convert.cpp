#include "n0183/n0183_convert.h"

#include <cmath>
#include <cstdio>

#include "n2k/n2k_msg.h"

namespace {

// Beyond this many seconds the hour count no longer fits the text.
constexpr double MaxGPStimeSeconds = 3.6e12;

}  // namespace

// fmod rather than repeated steps of 2 pi: a received angle can be as large
// as a float allows, and stepping would take for ever.
double WrapToCircle(double radians) {
  if (!std::isfinite(radians)) return N2kDoubleNA;
  if (radians >= PIx2) radians = std::fmod(radians, PIx2);
  if (radians < 0) radians = std::fmod(radians, PIx2) + PIx2;
  // A tiny negative angle plus 2 pi rounds to 2 pi itself.
  return radians >= PIx2 ? 0.0 : radians;
}

double Convert_from_N0183_GPStime(double hhmmss) {
  if (hhmmss == N2kDoubleNA) return hhmmss;
  const double hours = std::floor(hhmmss / 10000);
  const double minutes = std::floor((hhmmss - hours * 10000) / 100);
  return hours * 3600 + minutes * 60 + (hhmmss - hours * 10000 - minutes * 100);
}

std::string Convert_to_N0183_GPStime(double seconds) {
  if (seconds == N2kDoubleNA || !(seconds > 0) || !(seconds < MaxGPStimeSeconds)) return "";
  // Whole hundredths first: splitting the float into hours, minutes and
  // seconds writes 01:01:00 as "010060.00".
  const long long hundredths = std::llround(seconds * 100);
  const long long hours = hundredths / 360000;
  const int minutes = static_cast<int>(hundredths / 6000 % 60);
  const int centis = static_cast<int>(hundredths % 6000);
  char text[32];
  std::snprintf(text, sizeof text, "%02lld%02d%02d.%02d", hours, minutes, centis / 100, centis % 100);
  return text;
}

double Convert_from_N0183_LatLong(double ddmm, char hemisphere) {
  const double degrees = std::floor(ddmm / 100);
  const double value = degrees + (ddmm - degrees * 100) / 60;
  return hemisphere == 'N' || hemisphere == 'E' ? value : -value;
}

double MagneticToTrue(double magnetic, double variation) { return WrapToCircle(magnetic + variation); }

double TrueToMagnetic(double true_bearing, double variation) { return WrapToCircle(true_bearing - variation); }
