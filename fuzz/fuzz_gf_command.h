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

struct tFuzzOutcome {
  tN2kMsg command;
  bool done = false;  // what the handler returned
  tGroupAcknowledge ack;
};

// Hands the command made of the input to a new handler of the target PGN
// (built with the node and the extra argument); aborts unless it answered
// once, well-formed, to the sender, with a code per announced pair.
template <typename Handler, typename Argument>
tFuzzOutcome RunFuzzCommand(uint32_t pgn, Argument argument, const uint8_t* data, size_t size) {
  // The console lines would cost more than the handling itself.
  static const bool quiet = (std::cout.setstate(std::ios::badbit), true);
  (void)quiet;
  tFuzzOutcome outcome;
  const uint8_t priority = size > 0 ? data[0] : 8;
  const uint8_t pairs = size > 1 ? data[1] : 0;
  outcome.command = GroupCommand(pgn, pairs, std::vector<uint8_t>(data + (size > 2 ? 2 : size), data + size), priority);
  tFakeGroupFunctionNode node;
  Handler handler(&node, argument);
  outcome.done = handler.Handle(outcome.command, N2kgfc_Command, pgn, 0);
  if (node.sent.size() != 1) std::abort();
  const auto ack = DecodeGroupAcknowledge(node.sent[0]);
  if (!ack || ack->pgn != pgn || ack->destination != outcome.command.Source || ack->pairs != pairs) std::abort();
  outcome.ack = *ack;
  return outcome;
}
