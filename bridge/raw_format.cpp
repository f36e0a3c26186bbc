/*
 * Turns CAN frames into the RAW sent form and rebuilds frames from the read form one byte at a
 * time. The reader keeps a partial frame in its buffer between calls until its header and data are
 * complete.
 */
#include "bridge/raw_format.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr size_t kHeaderLen = 5;
}  // namespace

size_t RAW_Encode(uint32_t id, uint8_t len, const uint8_t* data, uint8_t* out) {
  const uint8_t n = std::min<uint8_t>(len, 8);
  for (size_t i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(id >> (8 * i));
  out[4] = n;
  if (n > 0) std::memcpy(out + kHeaderLen, data, n);
  return kHeaderLen + n;
}

bool tRAWFrameReader::Read(N2kStream& in, tCAN_Frame& frame) {
  for (int c = in.read(); c >= 0; c = in.read()) {
    bytes_[count_++] = static_cast<uint8_t>(c);
    // The length byte is only known once all five header bytes have arrived.
    if (count_ < kHeaderLen) continue;
    const uint8_t len = bytes_[4];
    // Only the header is dropped. For example, header bytes 00 00 00 00 09 are discarded and the
    // next byte starts a new id.
    if (len > 8) {
      count_ = 0;
      continue;
    }
    // Since len is at most 8, count_ never goes past 13, which is MaxRAWFrameLen.
    if (count_ < kHeaderLen + len) continue;
    frame.id = (static_cast<uint32_t>(bytes_[0]) << 24) | (static_cast<uint32_t>(bytes_[1]) << 16) |
               (static_cast<uint32_t>(bytes_[2]) << 8) | bytes_[3];
    frame.len = len;
    std::memcpy(frame.data, bytes_ + kHeaderLen, len);
    count_ = 0;
    return true;
  }
  return false;
}
