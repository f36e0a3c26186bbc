/*
 * Serves input by index from in_ and routes writes to the output or, in echo mode, back into the
 * input.
 */
#include "tests/support/fake_stream.h"

#include <cstring>

int tFakeStream::read() {
  if (pos_ == in_.size()) return -1;
  const uint8_t byte = in_[pos_++];
  if (pos_ == in_.size()) {
    pos_ = 0;
    // Clearing keeps the capacity, so later feeds reuse it without allocating.
    if (mode_ != tMode::repeat) in_.clear();
  }
  return byte;
}

size_t tFakeStream::write(const uint8_t* buffer, size_t size) {
  ++write_calls_;
  bytes_written_ += size;
  // Echo mode appends to in_, so the written bytes become the next reads and Written() stays
  // empty.
  Append(mode_ == tMode::echo ? in_ : written_, buffer, size);
  return size;
}

void tFakeStream::Append(std::vector<uint8_t>& into, const uint8_t* bytes, size_t size) {
  if (size == 0) return;
  const size_t at = into.size();
  into.resize(at + size);
  std::memcpy(into.data() + at, bytes, size);
}

void tFakeStream::Clear() {
  in_.clear();
  pos_ = 0;
  written_.clear();
  bytes_written_ = 0;
  write_calls_ = 0;
}
