#pragma once
// The messages of a plotter navigating a loop route off the harbour at a
// steady speed: cross-track error 129283, navigation data 129284, the route
// and its waypoints 129285, heading/track control 127237.

#include <cstdint>

#include "n2k/n2k_msg.h"

namespace zel::sim {

struct tSimWaypoint {
  uint16_t id;
  const char* name;
  double lat, lon;
};

inline constexpr tSimWaypoint SimRoute[] = {
    {1, "Suomenlinna", 60.1420, 24.9850},
    {2, "Isosaari", 60.1000, 25.0600},
    {3, "Harmaja", 60.1050, 24.9750},
    {4, "Pihlajasaari", 60.1400, 24.9150},
};
inline constexpr const char* SimRouteName = "Harbour loop";
constexpr double SimRouteSpeed_mps = 4;
constexpr double SimArrivalRadius_m = 50;
constexpr double SimMaxCrossTrack_m = 12;

// Where along the route the boat is.
struct tSimLeg {
  int origin;  // index into SimRoute
  int destination;
  double bearing;  // rad, true, origin to destination
  double length_m;
  double to_go_m;  // to the destination, along the leg
};
tSimLeg SimLegAt(double t_s, double phase);

// Fills msg with `pgn` as at t_s; false, msg cleared, for another PGN.
bool BuildSimPlotterMessage(uint32_t pgn, uint8_t sid, double phase, double t_s, tN2kMsg& msg);

}  // namespace zel::sim
