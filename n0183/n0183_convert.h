#pragma once
// The NMEA 0183 edges of the gateway's SI values: hhmmss.ss times, ddmm.mmmm
// positions and the true/magnetic bearing arithmetic.

#include <string>

inline constexpr double PIx2 = 6.283185307179586476925286766559;
inline constexpr double DegToRad = 0.017453292519943295;  // pi / 180
inline constexpr double RadToDeg = 57.29577951308232;     // 180 / pi

// hhmmss.ss to seconds since midnight; N2kDoubleNA passes through.
double Convert_from_N0183_GPStime(double hhmmss);
// Seconds since midnight to "hhmmss.ss", rounded to the hundredth; "" for
// N2kDoubleNA, 0 or less, and values too large to be a time.
std::string Convert_to_N0183_GPStime(double seconds);
// ddmm.mmmm (or dddmm.mmmm) to signed degrees: positive for "N" and "E",
// negative for any other letter, a blank included.
double Convert_from_N0183_LatLong(double ddmm, char hemisphere);

// Radians into [0, 2 pi); a value that is not finite gives N2kDoubleNA.
double WrapToCircle(double radians);
// Radians, variation positive east; the result is wrapped into [0, 2 pi).
// A value that is not finite gives N2kDoubleNA.
double MagneticToTrue(double magnetic, double variation);
double TrueToMagnetic(double true_bearing, double variation);
