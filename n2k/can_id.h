#pragma once
// The 29-bit NMEA 2000 CAN identifier, both ways. Every part of the gateway
// that turns a header into an id or back (frame layer, raw stream formats,
// log replay) uses these two functions.
//
//   bits 28-26 priority | 25-24 EDP, DP | 23-16 PF | 15-8 PS | 7-0 source
//
// PF < 240 (PDU1): PS is the destination and the PGN's low byte is 0.
// PF >= 240 (PDU2): PS is the PGN's low byte and the message is broadcast.

#include <cstdint>

namespace n2k {

struct tCANIdFields {
  uint8_t priority;
  uint32_t pgn;
  uint8_t source;
  uint8_t destination;
};

constexpr uint32_t CANIdMask = 0x1FFFFFFFU;

constexpr bool IsPDU1(uint32_t pgn) { return ((pgn >> 8) & 0xFF) < 240; }

// Flags above bit 28 (the extended-frame bit of a raw SocketCAN id) are ignored.
constexpr tCANIdFields DecodeCANId(uint32_t id) {
  id &= CANIdMask;
  const uint8_t pf = static_cast<uint8_t>(id >> 16);
  tCANIdFields f{static_cast<uint8_t>((id >> 26) & 7), 0, static_cast<uint8_t>(id), 0xFF};
  if (pf < 240) {
    f.pgn = ((id >> 16) & 0x1FF) << 8;
    f.destination = static_cast<uint8_t>(id >> 8);
  } else {
    f.pgn = (id >> 8) & 0x1FFFF;
  }
  return f;
}

// 0 when the header cannot go on the bus: an addressed PGN with a low byte,
// or a PGN wider than the 18 bits the id has room for.
constexpr uint32_t EncodeCANId(uint8_t priority, uint32_t pgn, uint8_t source, uint8_t destination) {
  if (pgn > 0x3FFFF) return 0;
  const uint32_t prio = static_cast<uint32_t>(priority & 7) << 26;
  if (IsPDU1(pgn)) {
    if ((pgn & 0xFF) != 0) return 0;
    return prio | ((pgn | destination) << 8) | source;
  }
  return prio | (pgn << 8) | source;
}

}  // namespace n2k
