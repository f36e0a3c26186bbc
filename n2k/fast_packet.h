#pragma once
// Fast-packet framing, shared by the frame layer and the tools that check
// traffic on a bus: a message of up to 223 bytes in up to 32 frames. Byte 0 of
// every frame is sequence counter << 5 | frame index; the first frame then
// carries the message length and 6 bytes, every further frame 7.

#include <cstdint>

#include "n2k/n2k_msg.h"

namespace n2k {

constexpr int FastPacketFirstBytes = 6;
constexpr int FastPacketNextBytes = 7;

constexpr int FastPacketFrames(int len) { return len < 7 ? 1 : (len - 7) / 7 + 2; }
constexpr uint8_t FastPacketCounter(uint8_t byte0) { return byte0 >> 5; }
constexpr uint8_t FastPacketIndex(uint8_t byte0) { return byte0 & 0x1F; }

static_assert(FastPacketFrames(6) == 1 && FastPacketFrames(7) == 2 && FastPacketFrames(43) == 7);
static_assert(FastPacketFrames(tN2kMsg::MaxDataLen) == 32);  // frame index has 5 bits

}  // namespace n2k
