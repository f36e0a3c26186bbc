#pragma once
// What the simulated devices share: the harbour they are in, the hash that
// turns a seed, an instance or an MMSI into a phase, and the slow waves their
// values follow.

#include <cmath>
#include <cstdint>

namespace zel::sim {

constexpr double Pi = 3.14159265358979323846;
constexpr double TwoPi = 2 * Pi;
constexpr double MetresPerDegree = 111320;  // of latitude
constexpr double HarbourLat = 60.15;
constexpr double HarbourLon = 24.95;

constexpr uint32_t Mix(uint32_t v) {
  v ^= v >> 16;
  v *= 0x7feb352dU;
  v ^= v >> 15;
  v *= 0x846ca68bU;
  v ^= v >> 16;
  return v;
}

// A slow sine of the device's phase; harmonics decorrelate the quantities
// of one device.
inline double Wave(double t_s, double period_s, double phase, int harmonic) {
  return std::sin(TwoPi * t_s / period_s + phase * (harmonic + 1));
}

// 0..2*pi.
inline double Bearing(double rad) {
  rad = std::fmod(rad, TwoPi);
  return rad < 0 ? rad + TwoPi : rad;
}

}  // namespace zel::sim
