/*
 * Keeps an in-memory CAN port: GetFrame walks the queued frames by index, and SendFrame reads
 * every byte, then counts, records or forwards the frame to a wired peer.
 */
#include "tests/support/fake_can_port.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

tFakeFrame MakeFrame(uint32_t pgn, uint8_t source, uint8_t destination, const std::vector<uint8_t>& bytes,
                     uint8_t priority) {
  tFakeFrame f;
  f.id = n2k::EncodeCANId(priority, pgn, source, destination);
  f.len = static_cast<uint8_t>(bytes.size());
  // Bytes past the eighth are dropped while len keeps the full count.
  std::copy_n(bytes.begin(), std::min<size_t>(bytes.size(), 8), f.data.begin());
  return f;
}

bool tFakeCANPort::GetFrame(uint32_t& id, uint8_t& len, uint8_t* buf) {
  if (next_ == rx_.size()) return false;
  const tFakeFrame& f = rx_[next_++];
  id = f.id | CAN_Extended_Frame_Flag;
  len = f.len;
  // All 8 data bytes are copied whatever len says, so buf needs room for 8.
  std::memcpy(buf, f.data.data(), f.data.size());
  if (next_ == rx_.size()) {
    // All read: start over (replay), or make room again without shrinking.
    next_ = 0;
    if (!options_.replay) rx_.clear();
  }
  return true;
}

bool tFakeCANPort::SendFrame(uint32_t id, uint8_t len, const uint8_t* buf) {
  if (len > 8) std::abort();
  tFakeFrame f;
  f.id = id;
  f.len = len;
  std::memcpy(f.data.data(), buf, len);
  // Summing into a volatile field forces each byte to be read, even when the write is then
  // refused.
  for (const uint8_t byte : f.data) touched_ = static_cast<uint8_t>(touched_ + byte);
  if (refuse_) return false;
  ++sent_count_;
  if (options_.record_sent) sent_.push_back(f);
  if (peer_) peer_->Queue(f);
  return true;
}
