/*
 * Builds and reads the network-management messages: address claim, commanded address, PGN list and
 * heartbeat. Each Set goes through Begin, which sets the PGN, priority and destination before the
 * payload is appended. Each Parse checks the PGN, and most also check a minimum or exact payload
 * length, before reading.
 */
#include "n2k/pgn_network.h"

#include "n2k/pgn_fields.h"

namespace {

constexpr uint8_t kClaimPriority = 6;
constexpr uint8_t kCommandedAddressPriority = 6;
constexpr uint8_t kPGNListPriority = 6;
constexpr uint8_t kHeartbeatPriority = 7;
constexpr uint32_t kHeartbeatStep_ms = 10;
constexpr uint16_t kHeartbeatTooLong = 0xFFFC;

void Begin(tN2kMsg& msg, uint32_t pgn, uint8_t priority, uint8_t destination) {
  msg.SetPGN(pgn);
  msg.Priority = priority;
  msg.Destination = destination;
}

}  // namespace

void SetN2kPGN60928(tN2kMsg& msg, uint8_t Destination, uint64_t Name) {
  Begin(msg, 60928, kClaimPriority, Destination);
  msg.AddUInt64(Name);
}

bool ParseN2kPGN60928(const tN2kMsg& msg, uint64_t& Name) {
  if (msg.PGN != 60928 || msg.DataLen < 8) return false;
  int i = 0;
  Name = msg.GetUInt64(i);
  return true;
}

void SetN2kPGN65240(tN2kMsg& msg, uint8_t Destination, uint64_t Name, uint8_t NewSource) {
  Begin(msg, 65240, kCommandedAddressPriority, Destination);
  msg.AddUInt64(Name);
  msg.AddByte(NewSource);
}

bool ParseN2kPGN65240(const tN2kMsg& msg, uint64_t& Name, uint8_t& NewSource) {
  if (msg.PGN != 65240 || msg.DataLen != 9) return false;
  int i = 0;
  Name = msg.GetUInt64(i);
  NewSource = msg.GetByte(i);
  return true;
}

void SetN2kPGN126464(tN2kMsg& msg, uint8_t Destination, tN2kPGNListType Type, const uint32_t* const* Lists,
                     size_t ListCount) {
  Begin(msg, 126464, kPGNListPriority, Destination);
  msg.AddByte(Type);
  int entries = 0;
  for (size_t l = 0; l < ListCount; ++l) {
    // Each list ends at its first zero entry, and a null list is skipped.
    for (const uint32_t* p = Lists[l]; p != nullptr && *p != 0; ++p) {
      // Reaching N2kMaxPGNListEntries ends the whole message, so any later lists are dropped as
      // well.
      if (entries++ == N2kMaxPGNListEntries) return;
      msg.Add3ByteInt(static_cast<int32_t>(*p));
    }
  }
}

bool ParseN2kPGN126464(const tN2kMsg& msg, tN2kPGNListType& Type, size_t& PGNCount, uint32_t* PGNs,
                       size_t PGNsSize) {
  // The count is reset first so that a rejected message reports zero PGNs.
  PGNCount = 0;
  if (msg.PGN != 126464 || msg.DataLen < 1) return false;
  int i = 0;
  Type = static_cast<tN2kPGNListType>(msg.GetByte(i));
  // One or two trailing bytes that cannot hold a full 3-byte PGN are ignored.
  while (i + 3 <= msg.DataLen) {
    const uint32_t pgn = msg.Get3ByteUInt(i);
    if (PGNs != nullptr && PGNCount < PGNsSize) PGNs[PGNCount] = pgn;
    ++PGNCount;
  }
  return true;
}

void SetN2kPGN126993(tN2kMsg& msg, uint32_t Interval_ms, uint8_t SequenceCounter) {
  Begin(msg, 126993, kHeartbeatPriority, 0xFF);
  // The interval is sent in truncated 10 ms steps: 1234 ms goes out as 123 and parses back as 1230
  // ms.
  msg.Add2ByteUInt(Interval_ms > N2kMaxHeartbeatInterval ? kHeartbeatTooLong
                                                         : static_cast<uint16_t>(Interval_ms / kHeartbeatStep_ms));
  msg.AddByte(SequenceCounter);
  msg.AddByte(0xFF);
  msg.Add4ByteUInt(0xFFFFFFFF);
}

bool ParseN2kPGN126993(const tN2kMsg& msg, uint32_t& Interval_ms, uint8_t& SequenceCounter) {
  if (msg.PGN != 126993 || msg.DataLen < 3) return false;
  const tN2kFieldCursor rd(msg);
  int i = 0;
  // The raw count times 10, so 0xFFFC comes back as 655320 ms.
  Interval_ms = rd.Get2ByteUInt(i) * kHeartbeatStep_ms;
  SequenceCounter = rd.GetByte(i);
  return true;
}
