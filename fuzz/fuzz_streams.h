#pragma once
// Byte streams for the stream-format fuzz targets: the input handed out in
// chunks, as a client's queue fills between service-loop passes. Encoders
// write into the shared fake in echo mode and are read back from it.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bridge/can_frame.h"
#include "tests/support/fake_stream.h"

inline bool SameFrame(const tCAN_Frame& a, const tCAN_Frame& b) {
  return a.id == b.id && a.len == b.len && std::memcmp(a.data, b.data, a.len) == 0;
}

// The first input byte picks the chunk sizes (1-32 bytes each); `whole` makes
// one chunk of everything, the reference reading.
class tChunkStream : public tFakeStream {
 public:
  tChunkStream(const uint8_t* data, size_t size, bool whole = false)
      : data_(data), size_(size), seed_(size > 0 ? data[0] : 0), whole_(whole), fed_(size > 0 ? 1 : 0) {}
  bool Dry() const { return Unread() == 0; }
  // Makes the next chunk readable once the current one is used up; false at
  // the end of the input.
  bool NextChunk() {
    if (!Dry()) return true;
    if (fed_ >= size_) return false;
    const size_t chunk = whole_ ? size_ : 1 + ((static_cast<size_t>(seed_) * (++count_)) & 31);
    const size_t end = fed_ + chunk < size_ ? fed_ + chunk : size_;
    Feed(data_ + fed_, end - fed_);
    fed_ = end;
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  uint8_t seed_;
  bool whole_;
  size_t fed_;
  size_t count_ = 0;
};
