/*
 * Simulates a plotter that sails a closed loop through SimRoute at a steady speed and builds its
 * NMEA 2000 messages for a given time and phase. SimLegAt turns time into a distance along the
 * loop and finds the leg the boat is on. BuildSimPlotterMessage uses that leg for each PGN, with a
 * cross-track error and steering bearing that are shared by 129283, 129284 and 127237.
 */
#include "n2k/sim/sim_plotter.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>

#include "core/clock.h"
#include "n2k/pgn_navigation.h"
#include "n2k/pgn_steering.h"
#include "n2k/sim/sim_common.h"

namespace zel::sim {
namespace {

constexpr int RouteLength = static_cast<int>(std::size(SimRoute));

struct tLegShape {
  double bearing;
  double length_m;
};

// The leg from waypoint `from` to the next, the last one closing the loop.
tLegShape Shape(int from) {
  // Flat-earth approximation: a degree of longitude is scaled by the cosine of the mean latitude,
  // so at 60° it counts as half a degree of latitude in metres.
  const tSimWaypoint& a = SimRoute[from];
  const tSimWaypoint& b = SimRoute[(from + 1) % RouteLength];
  const double north_m = (b.lat - a.lat) * MetresPerDegree;
  const double east_m = (b.lon - a.lon) * MetresPerDegree * std::cos((a.lat + b.lat) / 2 * Pi / 180);
  // atan2(east, north) measures the angle clockwise from north.
  return {Bearing(std::atan2(east_m, north_m)), std::hypot(north_m, east_m)};
}

}  // namespace

tSimLeg SimLegAt(double t_s, double phase) {
  double total_m = 0;
  // The loop length is summed again on every call.
  for (int i = 0; i < RouteLength; ++i) total_m += Shape(i).length_m;
  // Phase shifts the start point as a fraction of the loop: a phase of π puts the boat halfway
  // round at t_s = 0. The fmod result can be negative for negative time, which the next line
  // corrects.
  double along_m = std::fmod(SimRouteSpeed_mps * t_s + phase / TwoPi * total_m, total_m);
  if (along_m < 0) along_m += total_m;
  for (int i = 0;; ++i) {
    const tLegShape leg = Shape(i);
    // The last leg also takes any distance that rounding leaves past the summed length; the max
    // below then gives a to-go of 0.
    if (along_m < leg.length_m || i == RouteLength - 1) {
      return {i, (i + 1) % RouteLength, leg.bearing, leg.length_m, std::max(0.0, leg.length_m - along_m)};
    }
    along_m -= leg.length_m;
  }
}

bool BuildSimPlotterMessage(uint32_t pgn, uint8_t sid, double phase, double t_s, tN2kMsg& msg) {
  const tSimLeg leg = SimLegAt(t_s, phase);
  const tSimWaypoint& to = SimRoute[leg.destination];
  const double xte_m = SimMaxCrossTrack_m * Wave(t_s, 90, phase, 1);
  // Right of the track (positive) means steering left of the leg's bearing.
  const double steer = Bearing(leg.bearing - std::atan2(xte_m, std::max(leg.to_go_m, SimArrivalRadius_m)));
  switch (pgn) {
    case 129283:
      ZEL_SetN2kPGN129283(msg, sid, N2kxtem_Autonomous, false, xte_m);
      return true;
    case 129284: {
      const double closing_mps = SimRouteSpeed_mps + 0.3 * Wave(t_s, 40, phase, 2);
      using std::chrono::duration_cast;
      using std::chrono::milliseconds;
      // For example, 400 m to go at 4 m/s adds 100000 ms to the present time. The result is then
      // split into whole days and the seconds into the day.
      const int64_t eta_ms = duration_cast<milliseconds>(zel::SystemNow().time_since_epoch()).count() +
                             static_cast<int64_t>(leg.to_go_m / closing_mps * 1000);
      ZEL_SetN2kPGN129284(msg, sid, leg.to_go_m, N2khr_true, false, leg.to_go_m < SimArrivalRadius_m,
                          N2kdct_RhumbLine, static_cast<double>(eta_ms % 86400000) / 1000.0,
                          static_cast<int16_t>(eta_ms / 86400000), leg.bearing, steer, SimRoute[leg.origin].id,
                          to.id, to.lat, to.lon, closing_mps);
      return true;
    }
    case 129285:
      // Sends only the route header here; the loop below appends every waypoint in route order.
      ZEL_SetN2kPGN129285(msg, 0, 0, 1, N2kdir_Forward, N2kgsp_No, SimRouteName);
      for (const tSimWaypoint& w : SimRoute) ZEL_AppendN2kPGN129285(msg, w.id, w.name, w.lat, w.lon);
      return true;
    case 127237: {
      // At the field's step, so the direction agrees with the angle that goes out.
      const double rudder = std::round(0.05 * Wave(t_s, 20, phase, 3) * 1e4) / 1e4;
      ZEL_SetN2kPGN127237(msg, N2kOnOff_Off, N2kOnOff_Off, N2kOnOff_Off, N2kOnOff_Off, N2kSM_TrackControl,
                          N2kTM_RudderLimitControlled, N2khr_true,
                          rudder >= 0 ? N2kRDO_MoveToStarboard : N2kRDO_MoveToPort, rudder, steer, leg.bearing, 0.5,
                          0.35, N2kDoubleNA, N2kDoubleNA, 50, Bearing(steer + 0.03 * Wave(t_s, 15, phase, 4)));
      return true;
    }
    default:
      // An unknown PGN leaves msg empty, so no stale content can be sent.
      msg.Clear();
      return false;
  }
}

}  // namespace zel::sim
