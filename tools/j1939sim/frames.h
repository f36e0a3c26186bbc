#pragma once
// The simulator's own J1939 frame codec: identifiers, little-endian fields and
// the parameter groups it speaks. Written apart from the gateway's link so the
// tests check that link against an independent peer.

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace j1939sim {

using Clock = std::chrono::steady_clock;

constexpr uint8_t Global = 255;
constexpr uint8_t Null_Address = 254;

// Parameter groups used here.
constexpr uint32_t PGN_Ack = 59392;         // 0xE800
constexpr uint32_t PGN_Request = 59904;     // 0xEA00
constexpr uint32_t PGN_TP_Data = 60160;     // 0xEB00
constexpr uint32_t PGN_TP_Connect = 60416;  // 0xEC00
constexpr uint32_t PGN_Claim = 60928;       // 0xEE00
constexpr uint32_t PGN_EEC2 = 61443, PGN_EEC1 = 61444, PGN_ETC2 = 61445;
constexpr uint32_t PGN_EEC4 = 65214, PGN_DM1 = 65226, PGN_DM11 = 65235, PGN_Software = 65242, PGN_Hours = 65253;
constexpr uint32_t PGN_VIN = 65260, PGN_ET1 = 65262, PGN_EFLP1 = 65263, PGN_LFE = 65266, PGN_IC1 = 65270;
constexpr uint32_t PGN_VEP = 65271, PGN_TRF1 = 65272;
constexpr uint32_t PGN_DFM_Passport = 62995, PGN_DFM_Totals = 63236, PGN_DFM_Move = 63080;
constexpr uint32_t PGN_KBM_Status = 64003, PGN_KBM_Move = 64002, PGN_KBM_Values = 64112;

// Transport connection-management control bytes.
constexpr uint8_t TP_RTS = 16, TP_CTS = 17, TP_EOM = 19, TP_BAM = 32, TP_Abort = 255;

// One received frame, its identifier taken apart.
struct tFrame {
  uint8_t priority = 6;
  uint32_t pgn = 0;  // a destination-specific group without its destination byte
  uint8_t destination = Global;
  uint8_t source = 0;
  uint8_t len = 0;
  uint8_t data[8] = {};
};

// Destination-specific groups (PDU format below 240) carry the destination in
// the identifier; broadcast groups ignore it.
constexpr bool IsPdu1(uint32_t pgn) { return ((pgn >> 8) & 0xFF) < 240; }

constexpr uint32_t MakeId(uint8_t priority, uint32_t pgn, uint8_t destination, uint8_t source) {
  const uint32_t group = IsPdu1(pgn) ? (pgn & 0x3FF00) | destination : pgn & 0x3FFFF;
  return static_cast<uint32_t>(priority & 7) << 26 | group << 8 | source;
}

constexpr tFrame ReadId(uint32_t id) {
  tFrame frame;
  frame.priority = static_cast<uint8_t>((id >> 26) & 7);
  frame.source = static_cast<uint8_t>(id & 0xFF);
  const uint32_t group = (id >> 8) & 0x3FFFF;
  frame.pgn = IsPdu1(group) ? group & 0x3FF00 : group;
  frame.destination = IsPdu1(group) ? static_cast<uint8_t>(group & 0xFF) : Global;
  return frame;
}

inline void Put16(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}
inline void Put24(uint8_t* at, uint32_t value) {
  Put16(at, value);
  at[2] = static_cast<uint8_t>(value >> 16);
}
inline void Put32(uint8_t* at, uint32_t value) {
  Put16(at, value);
  Put16(at + 2, value >> 16);
}
inline uint32_t Get24(const uint8_t* at) { return at[0] | at[1] << 8 | static_cast<uint32_t>(at[2]) << 16; }
inline uint32_t Get32(const uint8_t* at) { return Get24(at) | static_cast<uint32_t>(at[3]) << 24; }

// A raw field from a physical value: (value - offset) / resolution, rounded,
// held inside the valid range [0, max].
uint32_t Raw(double value, double resolution, double offset, uint32_t max);

}  // namespace j1939sim
