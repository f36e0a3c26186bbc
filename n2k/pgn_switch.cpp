/*
 * Packs switch-bank status into the eight-byte payload of 127501 and 127502, and builds the 126208
 * command that sets one field of a 127500 load controller. Both bank messages share AddBank and
 * GetBank and differ only in the PGN checked. The command carries two field/value pairs: first the
 * connection id, then one field picked from kCommandFields. The parser checks the fixed header
 * before returning the second pair.
 */
#include "n2k/pgn_switch.h"

#include <cmath>

#include "n2k/pgn_fields.h"
#include "n2k/pgn_table.h"

namespace {

// 127501/127502: instance in the low byte, items above it.
void AddBank(tN2kMsg& msg, uint8_t instance, tN2kBinaryStatus bank) { msg.AddUInt64((bank << 8) | instance); }

void GetBank(const tN2kMsg& msg, uint8_t& instance, tN2kBinaryStatus& bank) {
  const tN2kFieldCursor rd(msg);
  int i = 0;
  const uint64_t word = rd.GetUInt64(i);  // a short message reads as all unavailable
  instance = static_cast<uint8_t>(word);
  // The shift leaves the top byte of BankStatus zero, so compare individual items with
  // N2kBinaryStatusAllUnavailable, not the whole word.
  bank = word >> 8;
}

// Which 127500 field carries each command; the rest are sent as field 3
// holding the command code itself.
struct tCommandField {
  tN2kLoadControllerCommand Command;
  uint8_t Field;
};
// Each command appears once, so the lookup loop matches at most one entry.
constexpr tCommandField kCommandFields[] = {
    {N2kLC_PWM, 6}, {N2kLC_Timed_OFF, 8}, {N2kLC_Cycle_OFF, 8}, {N2kLC_Timed_ON, 7}, {N2kLC_Cycle_ON, 7},
};
constexpr uint8_t kCommandStateField = 3;

uint8_t ClampPercent(double v) {
  if (!(v > 0)) return 0;  // also NaN
  if (v >= 100) return 100;
  // Truncates: 37.8 becomes 37, and 150 was already capped to 100.
  return static_cast<uint8_t>(v);
}

constexpr uint32_t kLoadControllerPGN = 127500;

}  // namespace

void ZEL_SetN2kPGN127501(tN2kMsg& msg, uint8_t DeviceBankInstance, tN2kBinaryStatus BankStatus) {
  N2kBeginPGN<127501>(msg);
  AddBank(msg, DeviceBankInstance, BankStatus);
}

bool ZEL_ParseN2kPGN127501(const tN2kMsg& msg, uint8_t& DeviceBankInstance, tN2kBinaryStatus& BankStatus) {
  if (msg.PGN != 127501) return false;
  GetBank(msg, DeviceBankInstance, BankStatus);
  return true;
}

void ZEL_SetN2kPGN127502(tN2kMsg& msg, uint8_t DeviceBankInstance, tN2kBinaryStatus BankStatus) {
  N2kBeginPGN<127502>(msg);
  AddBank(msg, DeviceBankInstance, BankStatus);
}

bool ZEL_ParseN2kPGN127502(const tN2kMsg& msg, uint8_t& DeviceBankInstance, tN2kBinaryStatus& BankStatus) {
  if (msg.PGN != 127502) return false;
  GetBank(msg, DeviceBankInstance, BankStatus);
  return true;
}

// 01 | 0C F2 01 | F8 | 02 | 02 <connection> | <field> <value>
void ZEL_SetN2kPGN_Command127500(tN2kMsg& msg, uint8_t Destination, uint8_t ConnectionId,
                                 tN2kLoadControllerCommand Command, double Value) {
  N2kBeginPGN<126208>(msg);
  msg.Destination = Destination;
  msg.AddByte(1);  // command group function
  msg.Add3ByteInt(kLoadControllerPGN);
  msg.AddByte(0xF8);  // priority 8: leave it unchanged; the reserved high nibble all ones
  msg.AddByte(2);     // pairs
  msg.AddByte(2);
  msg.AddByte(ConnectionId);
  uint8_t field = kCommandStateField;
  uint8_t value = Command;
  // A listed command puts its clamped Value in its own field: PWM with 37.8 writes field 6, value
  // 37. An unlisted command writes field 3 with its own code and ignores Value.
  for (const auto& f : kCommandFields) {
    if (f.Command == Command) {
      field = f.Field;
      value = ClampPercent(Value);
    }
  }
  msg.AddByte(field);
  msg.AddByte(value);
}

bool ZEL_ParseN2kPGN_Command127500(const tN2kMsg& msg, uint8_t& ConnectionId, uint8_t& Field, uint8_t& Value) {
  // Ten bytes is the shortest command accepted: function, three-byte PGN, priority, pair count,
  // field 2, connection id, field and value.
  if (msg.PGN != 126208 || msg.DataLen < 10) return false;
  const tN2kFieldCursor rd(msg);
  int i = 0;
  const uint8_t function = rd.GetByte(i);
  const uint32_t pgn = rd.Get3ByteUInt(i);
  // The priority byte is skipped without being checked.
  rd.GetByte(i);
  const uint8_t pairs = rd.GetByte(i);
  const uint8_t first_field = rd.GetByte(i);
  if (function != 1 || pgn != kLoadControllerPGN || pairs != 2 || first_field != 2) return false;
  ConnectionId = rd.GetByte(i);
  Field = rd.GetByte(i);
  Value = rd.GetByte(i);
  return true;
}
