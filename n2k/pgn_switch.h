#pragma once
// Switching: binary bank status (127501) and control (127502), and the group
// function command that drives a load controller (127500 via 126208).

#include <cstdint>

#include "n2k/n2k_msg.h"
#include "n2k/n2k_types.h"

// The 28 two-bit items of a bank, item n at bits 2(n-1) and 2(n-1)+1,
// without the instance byte that precedes them on the wire.
using tN2kBinaryStatus = uint64_t;

constexpr tN2kBinaryStatus N2kBinaryStatusAllUnavailable = ~0ULL;

// Status of item 1-28; anything else reads as 3 (unavailable).
constexpr tN2kOnOff N2kGetStatusOnBinaryStatus(tN2kBinaryStatus BankStatus, uint8_t ItemIndex) {
  if (ItemIndex < 1 || ItemIndex > 28) return N2kOnOff_Unavailable;
  return static_cast<tN2kOnOff>((BankStatus >> (2 * (ItemIndex - 1))) & 3);
}
// Sets item 1-28; other indexes change nothing.
constexpr void N2kSetStatusBinaryOnStatus(tN2kBinaryStatus& BankStatus, tN2kOnOff ItemStatus, uint8_t ItemIndex) {
  if (ItemIndex < 1 || ItemIndex > 28) return;
  const int shift = 2 * (ItemIndex - 1);
  BankStatus = (BankStatus & ~(3ULL << shift)) | (static_cast<uint64_t>(ItemStatus & 3) << shift);
}

void ZEL_SetN2kPGN127501(tN2kMsg& msg, uint8_t DeviceBankInstance, tN2kBinaryStatus BankStatus);
bool ZEL_ParseN2kPGN127501(const tN2kMsg& msg, uint8_t& DeviceBankInstance, tN2kBinaryStatus& BankStatus);
void ZEL_SetN2kPGN127502(tN2kMsg& msg, uint8_t DeviceBankInstance, tN2kBinaryStatus BankStatus);
bool ZEL_ParseN2kPGN127502(const tN2kMsg& msg, uint8_t& DeviceBankInstance, tN2kBinaryStatus& BankStatus);

// 126208 command for 127500, addressed to the load controller at Destination:
// connection id plus the one field the command needs. Value (PWM duty,
// timed or cycle time) is clamped to 0-100 and truncated.
void ZEL_SetN2kPGN_Command127500(tN2kMsg& msg, uint8_t Destination, uint8_t ConnectionId,
                                 tN2kLoadControllerCommand Command, double Value);
// The connection id and the second field/value pair of such a command.
bool ZEL_ParseN2kPGN_Command127500(const tN2kMsg& msg, uint8_t& ConnectionId, uint8_t& Field, uint8_t& Value);
