// The Actisense reader over arbitrary byte streams. Every message it accepts
// must survive being sent again and read back unchanged.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "n2k/actisense.h"

namespace {

class tBufferStream : public N2kStream {
 public:
  tBufferStream(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  int read() override { return pos_ < size_ ? data_[pos_++] : -1; }
  size_t write(const uint8_t*, size_t size) override { return size; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

class tEchoStream : public N2kStream {
 public:
  size_t write(const uint8_t* buffer, size_t size) override {
    if (size > sizeof(bytes)) std::abort();
    std::memcpy(bytes, buffer, size);
    len = size;
    pos = 0;
    return size;
  }
  int read() override { return pos < len ? bytes[pos++] : -1; }

  uint8_t bytes[600];
  size_t len = 0;
  size_t pos = 0;
};

void CheckRoundTrip(const tN2kMsg& msg) {
  if (msg.DataLen < 0 || msg.DataLen > tN2kMsg::MaxDataLen || msg.Priority > 7) std::abort();
  if (!msg.IsValid()) return;  // the sender skips PGN 0 and empty messages
  tEchoStream echo;
  msg.SendInActisenseFormat(&echo);
  tActisenseReader again;
  again.SetReadStream(&echo);
  tN2kMsg back;
  if (!again.GetMessageFromStream(back)) std::abort();
  if (back.PGN != msg.PGN || back.Source != msg.Source || back.Destination != msg.Destination ||
      back.Priority != msg.Priority || back.MsgTime != msg.MsgTime || back.DataLen != msg.DataLen ||
      std::memcmp(back.Data, msg.Data, static_cast<size_t>(msg.DataLen)) != 0) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tBufferStream in(data, size);
  tActisenseReader reader;
  reader.SetReadStream(&in);
  reader.SetMsgHandler(CheckRoundTrip);
  reader.ParseMessages();
  return 0;
}
