/*
 * Keeps the transmit and receive PGN lists, each ending in 0. Announce grows them and ApplyTo
 * hands them to a node by pointer.
 */
#include "n0183/n0183_pgn_lists.h"

#include <algorithm>

#include "n2k/nmea2000.h"

tN0183PGNLists N0183_PGN_Lists;

namespace {
constexpr long Max_PGN = 0x3FFFF;
}  // namespace

void tN0183PGNLists::Clear() {
  transmit_.assign(1, 0);
  receive_.assign(1, 0);
}

void tN0183PGNLists::Announce(long pgn, bool transmit) {
  // 0 is refused because it would end the list early, and 0x3FFFF is the largest 18-bit value.
  if (pgn <= 0 || pgn > Max_PGN) return;
  std::vector<uint32_t>& list = transmit ? transmit_ : receive_;
  // The duplicate search and the insert both stop short of the terminator, so the list stays
  // zero-terminated.
  const auto end = list.end() - 1;  // the terminating 0
  if (std::find(list.begin(), end, static_cast<uint32_t>(pgn)) != end) return;
  list.insert(end, static_cast<uint32_t>(pgn));
}

void tN0183PGNLists::ApplyTo(tNMEA2000& node) const {
  node.SetTransmitMessages(transmit_.data());
  node.SetReceiveMessages(receive_.data());
}
