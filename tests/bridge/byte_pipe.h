#pragma once
// A client pipe for stream-format tests: bytes fed in are read back in order,
// and what the code under test writes is kept apart.

#include <cstdint>
#include <deque>
#include <string_view>
#include <vector>

#include "n2k/n2k_stream.h"

class tBytePipe : public N2kStream {
 public:
  int read() override {
    if (in.empty()) return -1;
    const uint8_t byte = in.front();
    in.pop_front();
    return byte;
  }
  size_t write(const uint8_t* buffer, size_t size) override {
    written.insert(written.end(), buffer, buffer + size);
    ++write_calls;
    return size;
  }
  void Feed(const std::vector<uint8_t>& bytes) { in.insert(in.end(), bytes.begin(), bytes.end()); }
  void Feed(std::string_view text) { in.insert(in.end(), text.begin(), text.end()); }

  std::deque<uint8_t> in;
  std::vector<uint8_t> written;
  int write_calls = 0;
};
