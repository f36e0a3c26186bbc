#pragma once
// RAW binary CAN frames as the RAW stream clients and the RAW UDP server
// carry them. The two directions differ in byte order:
//   sent: id (4 bytes, least significant first), len, data[len]
//   read: id (4 bytes, most significant first),  len, data[len]
// e.g. frame 0x09F80102 [AA BB] is sent as 02 01 F8 09 02 AA BB and read
// from 09 F8 01 02 02 AA BB.

#include <cstddef>
#include <cstdint>

#include "bridge/can_frame.h"
#include "n2k/n2k_stream.h"

constexpr size_t MaxRAWFrameLen = 13;

// Writes the sent form into out (MaxRAWFrameLen bytes); len is clamped to 8.
// Returns 5 + len.
size_t RAW_Encode(uint32_t id, uint8_t len, const uint8_t* data, uint8_t* out);

// One per client. A frame whose bytes arrive over several calls is kept and
// completed on a later call, since TCP splits segments anywhere and losing
// the head of a frame would misalign every frame after it.
class tRAWFrameReader {
 public:
  // Reads bytes from in until one frame is complete (true, frame filled) or
  // in runs dry (false). A length byte above 8 abandons that frame silently
  // and reading goes on with the byte after it.
  bool Read(N2kStream& in, tCAN_Frame& frame);

 private:
  uint8_t bytes_[MaxRAWFrameLen] = {};
  size_t count_ = 0;
};
