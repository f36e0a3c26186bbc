/*
 * Decides for a PGN whether it is known, whether it is a network-management message and whether it
 * travels as fast packets. Fixed system tables are checked before the replaceable and extendable
 * lists that tPGNLists holds.
 */
#include "n2k/pgn_classes.h"

#include <algorithm>
#include <iterator>

namespace n2k {
namespace {

// Binary searches below depend on these orders.
static_assert(std::ranges::is_sorted(DefaultSingleFramePGNs));
static_assert(std::ranges::is_sorted(DefaultFastPacketPGNs, {}, &tPGNRange::first));
static_assert(std::ranges::all_of(DefaultFastPacketPGNs, [](const tPGNRange& r) { return r.first <= r.last; }));

template <size_t N>
constexpr bool Contains(const uint32_t (&list)[N], uint32_t pgn) {
  return std::find(std::begin(list), std::end(list), pgn) != std::end(list);
}

// upper_bound finds the first range starting above pgn, so only the range before it can hold pgn.
// For 127490 that range is {127489, 127491}, a hit; 127492 misses.
bool InRanges(uint32_t pgn) {
  const auto* it = std::ranges::upper_bound(DefaultFastPacketPGNs, pgn, {}, &tPGNRange::first);
  return it != std::begin(DefaultFastPacketPGNs) && pgn <= std::prev(it)->last;
}

bool InList(const uint32_t* list, uint32_t pgn) {
  // A null list or the first zero ends the scan.
  for (; list != nullptr && *list != 0; ++list) {
    if (*list == pgn) return true;
  }
  return false;
}

}  // namespace

tPGNClass tPGNLists::Classify(uint32_t pgn) const {
  if (Contains(SystemSingleFramePGNs, pgn)) return {true, true, false};
  if (Contains(SystemFastPacketPGNs, pgn)) return {true, true, true};
  if (Contains(AlwaysFastPacketPGNs, pgn)) return {true, false, true};
  // Single-frame is tested before fast, so a non-system PGN found in both is reported as
  // single-frame.
  const bool single = single_[0] ? InList(single_[0], pgn) : std::ranges::binary_search(DefaultSingleFramePGNs, pgn);
  if (single || InList(single_[1], pgn)) return {true, false, false};
  const bool fast = fast_[0] ? InList(fast_[0], pgn) : InRanges(pgn);
  if (fast || InList(fast_[1], pgn)) return {true, false, true};
  return {false, false, false};
}

}  // namespace n2k
