#pragma once
// What a group-function handler needs of a node, recording every message the
// handler sends, and the 126208 messages a peer would send it and get back.

#include <cstdint>
#include <optional>
#include <vector>

#include "n2k/group_function.h"

class tFakeGroupFunctionNode : public tN2kGroupFunctionNode {
 public:
  bool SendMsg(const tN2kMsg& msg, int) override {
    sent.push_back(msg);
    return true;
  }
  bool IsTxPGN(uint32_t, int) const override { return false; }

  std::vector<tN2kMsg> sent;
};

// A 126208 of one function code for target PGN, from a peer to us: the
// command's priority setting and pair count, or the request's interval,
// offset and pair count, then the pair bytes.
inline tN2kMsg GroupFunctionMessage(uint8_t code, uint32_t pgn, const std::vector<uint8_t>& head,
                                    const std::vector<uint8_t>& pairs, uint8_t source = 0x50,
                                    uint8_t destination = 0x22) {
  tN2kMsg msg;
  msg.Init(3, 126208, source, destination);
  msg.AddByte(code);
  msg.Add3ByteInt(static_cast<int32_t>(pgn));
  for (const uint8_t b : head) msg.AddByte(b);
  for (const uint8_t b : pairs) {
    if (msg.DataLen >= tN2kMsg::MaxDataLen) break;
    msg.AddByte(b);
  }
  return msg;
}

inline tN2kMsg GroupCommand(uint32_t pgn, uint8_t pairs, const std::vector<uint8_t>& bytes,
                            uint8_t priority_setting = 8) {
  return GroupFunctionMessage(N2kgfc_Command, pgn, {priority_setting, pairs}, bytes);
}

inline tN2kMsg GroupRequest(uint32_t pgn, uint32_t interval, uint8_t pairs, const std::vector<uint8_t>& bytes) {
  return GroupFunctionMessage(
      N2kgfc_Request, pgn,
      {static_cast<uint8_t>(interval), static_cast<uint8_t>(interval >> 8), static_cast<uint8_t>(interval >> 16),
       static_cast<uint8_t>(interval >> 24), 0xFF, 0xFF, pairs},
      bytes);
}

// A decoded acknowledgement: error codes and one parameter code per pair.
struct tGroupAcknowledge {
  uint8_t destination = 0;
  uint32_t pgn = 0;
  uint8_t pgn_error = 0;
  uint8_t tp_error = 0;
  uint8_t pairs = 0;
  std::vector<uint8_t> codes;
};

// Empty unless msg is a well-formed acknowledgement carrying every code it announces.
inline std::optional<tGroupAcknowledge> DecodeGroupAcknowledge(const tN2kMsg& msg) {
  uint8_t code = 0;
  tGroupAcknowledge ack;
  if (!tN2kGroupFunctionHandler::Parse(msg, code, ack.pgn) || code != N2kgfc_Acknowledge || msg.DataLen < 6) {
    return std::nullopt;
  }
  ack.destination = msg.Destination;
  ack.pgn_error = msg.Data[4] & 0x0F;
  ack.tp_error = msg.Data[4] >> 4;
  ack.pairs = msg.Data[5];
  if (ack.pairs == 0xFF) return ack;
  if (msg.DataLen != 6 + (ack.pairs + 1) / 2) return std::nullopt;
  for (int p = 0; p < ack.pairs; ++p) {
    const uint8_t byte = msg.Data[6 + p / 2];
    ack.codes.push_back(p % 2 == 0 ? byte & 0x0F : byte >> 4);
  }
  // A lone code in its byte leaves the high nibble set.
  if (ack.pairs % 2 == 1 && (msg.Data[msg.DataLen - 1] >> 4) != 0x0F) return std::nullopt;
  return ack;
}
