#pragma once
// The messages an ais device relays for its targets: class A position
// report 129038, class B position report 129039, class A static and voyage
// data 129794 and class B static data part A 129809.
//
// Load traffic, not an AIS encoder: each payload has its real length, the
// AIS message ID and repeat indicator in byte 0 and the target's MMSI in
// bytes 1-4, as gateways and displays key on them; the rest are plausible
// values (a vessel circling somewhere off the harbour, fixed names and
// dimensions), laid out field by field but not checked against every rule
// of the standard.

#include <cstdint>

#include "n2k/n2k_msg.h"

namespace zel::sim {

constexpr uint32_t SimMMSIBase = 230000000;  // 230: Finland, where the harbour is
constexpr int SimMaxTargetsPerInstance = 1000;

// 9-digit MMSI of a receiver's target (0-based): 2300000xx for instance 0.
constexpr uint32_t SimTargetMMSI(uint8_t instance, int target) {
  return SimMMSIBase + static_cast<uint32_t>(instance) * SimMaxTargetsPerInstance + static_cast<uint32_t>(target);
}

// Fills msg with `pgn` for the vessel `mmsi` as at t_s; phase (radians)
// shifts every vessel of one receiver. False, msg cleared, for another PGN.
bool BuildSimAisMessage(uint32_t pgn, uint32_t mmsi, double phase, double t_s, tN2kMsg& msg);

}  // namespace zel::sim
