#pragma once
// The command parsers of the gateway's own group functions, fed commands
// made of the fuzz input: byte 0 the priority setting, byte 1 the pair count,
// the rest the pairs as far as they go. Every command must be answered with
// one well-formed acknowledgement to its sender, with a code per announced
// pair; anything else aborts.

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <vector>

#include "tests/support/fake_group_node.h"

inline tN2kMsg FuzzCommand(uint32_t pgn, const uint8_t* data, size_t size) {
  const uint8_t priority = size > 0 ? data[0] : 8;
  const uint8_t pairs = size > 1 ? data[1] : 0;
  const std::vector<uint8_t> bytes(data + (size > 2 ? 2 : size), data + size);
  return GroupCommand(pgn, pairs, bytes, priority);
}

// The acknowledgement of msg, or abort.
inline tGroupAcknowledge AnsweredOnce(tFakeGroupFunctionNode& node, const tN2kMsg& msg, uint32_t pgn) {
  if (node.sent.size() != 1) std::abort();
  const auto ack = DecodeGroupAcknowledge(node.sent[0]);
  if (!ack || ack->pgn != pgn || ack->destination != msg.Source || ack->pairs != msg.Data[5]) std::abort();
  node.sent.clear();
  return *ack;
}

// The console lines would cost more than the handling itself.
inline void QuietConsole() {
  static const bool quiet = (std::cout.setstate(std::ios::badbit), true);
  (void)quiet;
}
