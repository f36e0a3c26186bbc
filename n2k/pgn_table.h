#pragma once
// The priority each encoder gives its PGN. N2kBeginPGN<PGN> looks the PGN up
// at compile time, so an encoder for a PGN missing here does not build.

#include <cstdint>

#include "n2k/n2k_msg.h"

struct tN2kPGNPriority {
  uint32_t PGN;
  uint8_t Priority;
};

inline constexpr tN2kPGNPriority N2kPGNPriorities[] = {
    // own (ZEL_) encoders
    {126983, 2}, {126985, 2}, {127237, 2}, {127258, 6}, {127488, 2}, {127489, 2}, {127493, 2},
    {127497, 5}, {127498, 5}, {127501, 3}, {127502, 3}, {127505, 6}, {127506, 6}, {127751, 6},
    {128777, 4}, {129025, 2}, {129026, 2}, {129029, 3}, {129033, 3}, {129044, 6}, {129283, 3},
    {129284, 3}, {129285, 6}, {129291, 3}, {129539, 6}, {129540, 6}, {130060, 7}, {130306, 2}, {130316, 5},
    {130578, 2}, {65286, 7}, {65287, 7}, {130840, 7}, {126208, 3}, {126720, 6},
    // standard encoders
    {59392, 6}, {59904, 6}, {126992, 3}, {126996, 6}, {126998, 6}, {127245, 2}, {127250, 2},
    {127251, 2}, {127508, 6}, {127513, 6}, {128259, 2}, {128267, 3}, {128275, 6}, {130310, 5},
    {130311, 5}, {130312, 5}, {130313, 5}, {130314, 5},
};

constexpr int N2kPGNPriority(uint32_t pgn) {
  for (const auto& e : N2kPGNPriorities) {
    if (e.PGN == pgn) return e.Priority;
  }
  return -1;
}

constexpr bool N2kPGNPrioritiesUnique() {
  for (const auto& a : N2kPGNPriorities) {
    int seen = 0;
    for (const auto& b : N2kPGNPriorities) seen += a.PGN == b.PGN ? 1 : 0;
    if (seen != 1 || a.Priority > 7) return false;
  }
  return true;
}
static_assert(N2kPGNPrioritiesUnique(), "each PGN once, priorities 0-7");

// Starts the payload of PGN and sets its priority.
template <uint32_t PGN>
void N2kBeginPGN(tN2kMsg& msg) {
  constexpr int priority = N2kPGNPriority(PGN);
  static_assert(priority >= 0, "PGN missing from N2kPGNPriorities");
  msg.SetPGN(PGN);
  msg.Priority = static_cast<uint8_t>(priority);
}
