#pragma once
// Byte streams for the stream-format fuzz targets: the input handed out in
// chunks (as a client's queue fills between service-loop passes), and an
// echo pipe to read back what an encoder wrote.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "bridge/can_frame.h"
#include "n2k/n2k_stream.h"

inline bool SameFrame(const tCAN_Frame& a, const tCAN_Frame& b) {
  return a.id == b.id && a.len == b.len && std::memcmp(a.data, b.data, a.len) == 0;
}

// The first input byte picks the chunk sizes (1-32 bytes each); size_max
// makes one chunk of everything, the reference reading.
class tChunkStream : public N2kStream {
 public:
  tChunkStream(const uint8_t* data, size_t size, bool whole = false)
      : data_(data), size_(size), seed_(size > 0 ? data[0] : 0), whole_(whole) {
    pos_ = end_ = size > 0 ? 1 : 0;
  }
  int read() override { return pos_ < end_ ? data_[pos_++] : -1; }
  size_t write(const uint8_t*, size_t size) override { return size; }
  bool Dry() const { return pos_ >= end_; }
  // Makes the next chunk readable once the current one is used up; false at
  // the end of the input.
  bool NextChunk() {
    if (pos_ < end_) return true;
    if (end_ >= size_) return false;
    const size_t chunk = whole_ ? size_ : 1 + ((static_cast<size_t>(seed_) * (++count_)) & 31);
    end_ = end_ + chunk < size_ ? end_ + chunk : size_;
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  uint8_t seed_;
  bool whole_;
  size_t pos_ = 0;
  size_t end_ = 0;
  size_t count_ = 0;
};

class tEchoStream : public N2kStream {
 public:
  size_t write(const uint8_t* buffer, size_t size) override {
    if (len + size > sizeof bytes) std::abort();
    std::memcpy(bytes + len, buffer, size);
    len += size;
    return size;
  }
  int read() override { return pos < len ? bytes[pos++] : -1; }

  uint8_t bytes[600];
  size_t len = 0;
  size_t pos = 0;
};
