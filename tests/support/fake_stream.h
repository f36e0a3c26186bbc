#pragma once
// A byte stream in memory, for unit tests, fuzz targets and benchmarks. Bytes
// fed in are read back in order; what the code under test writes is kept (as
// bytes and as text) and counted. In echo mode writes become input instead;
// in repeat mode the fed bytes are handed out round and round. Once warm it
// does not allocate: input that has been read to the end is dropped in place.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "n2k/n2k_stream.h"

class tFakeStream : public N2kStream {
 public:
  enum class tMode {
    pipe,    // input and output apart
    echo,    // written bytes are read back; nothing is kept as output
    repeat,  // the input never runs dry; output as in pipe
  };

  explicit tFakeStream(tMode mode = tMode::pipe) : mode_(mode) {}

  int read() override;
  size_t write(const uint8_t* buffer, size_t size) override;

  void Feed(const uint8_t* bytes, size_t size) { Append(in_, bytes, size); }
  void Feed(const std::vector<uint8_t>& bytes) { Feed(bytes.data(), bytes.size()); }
  void Feed(std::string_view text) { Feed(reinterpret_cast<const uint8_t*>(text.data()), text.size()); }
  // Input not read yet.
  size_t Unread() const { return in_.size() - pos_; }

  const std::vector<uint8_t>& Written() const { return written_; }
  std::string_view Text() const { return {reinterpret_cast<const char*>(written_.data()), written_.size()}; }
  // Counted in every mode, so a caller can bound what an encoder wrote.
  size_t BytesWritten() const { return bytes_written_; }
  int WriteCalls() const { return write_calls_; }

  // Forgets input, output and counts; keeps the capacity.
  void Clear();

 private:
  // resize and copy: vector::insert of a pointer range trips GCC 12's bounds
  // check at -O3 with a false overflow warning.
  static void Append(std::vector<uint8_t>& into, const uint8_t* bytes, size_t size);

  tMode mode_;
  std::vector<uint8_t> in_;
  size_t pos_ = 0;
  std::vector<uint8_t> written_;
  size_t bytes_written_ = 0;
  int write_calls_ = 0;
};
