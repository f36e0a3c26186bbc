// The RAW binary frame reader over arbitrary bytes arriving in chunks. Every
// frame must match the one read from the same bytes in one go, and survive
// being encoded and read back.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "bridge/raw_format.h"
#include "fuzz_streams.h"

namespace {

void CheckRoundTrip(const tCAN_Frame& frame) {
  if (frame.len > 8) std::abort();
  uint8_t sent[MaxRAWFrameLen];
  const size_t n = RAW_Encode(frame.id, frame.len, frame.data, sent);
  if (n != 5u + frame.len) std::abort();
  // A client reads what it was sent and hands it back most significant first.
  tFakeStream echo(tFakeStream::tMode::echo);
  const uint8_t id_msb_first[4] = {sent[3], sent[2], sent[1], sent[0]};
  echo.write(id_msb_first, 4);
  echo.write(sent + 4, n - 4);
  tRAWFrameReader reader;
  tCAN_Frame back;
  if (!reader.Read(echo, back) || !SameFrame(back, frame) || echo.Unread() != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tChunkStream chunks(data, size);
  tChunkStream whole(data, size, true);
  whole.NextChunk();
  tRAWFrameReader reader;
  tRAWFrameReader reference;
  tCAN_Frame frame;
  tCAN_Frame expected;
  while (chunks.NextChunk()) {
    while (reader.Read(chunks, frame)) {
      if (!reference.Read(whole, expected) || !SameFrame(frame, expected)) std::abort();
      CheckRoundTrip(frame);
    }
  }
  if (reference.Read(whole, expected)) std::abort();
  return 0;
}
