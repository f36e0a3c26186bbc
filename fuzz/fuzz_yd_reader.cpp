// The ASCII RAW line reader over arbitrary bytes arriving in chunks. Every
// frame must match the one read from the same bytes in one go, and survive
// being written as a line and read back.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "bridge/yd_format.h"
#include "fuzz_streams.h"

namespace {

void CheckRoundTrip(const tCAN_Frame& frame) {
  if (frame.len > 8) std::abort();
  char line[MaxYDLineLen];
  const size_t n = RAW_to_YD(frame.id, frame.len, frame.data, true, line);
  if (n >= MaxYDLineLen || line[n] != '\0' || line[n - 2] != '\r' || line[n - 1] != '\n') std::abort();
  // Clients send the line back without time and direction: "hh:mm:ss.mmm R ".
  constexpr size_t kPrefix = TimeStampYDLen + 3;
  if (line[kPrefix - 2] != 'R') std::abort();
  tFakeStream echo(tFakeStream::tMode::echo);
  echo.write(reinterpret_cast<const uint8_t*>(line + kPrefix), n - kPrefix);
  tYDLineReader reader;
  tCAN_Frame back;
  // A frame without data is "ID" alone, too short to read back.
  if (frame.len == 0) {
    if (reader.GetYDFrame(echo, back)) std::abort();
    return;
  }
  if (!reader.GetYDFrame(echo, back) || !SameFrame(back, frame)) std::abort();
}

// The next frame the reference reading gives, line by line.
bool NextFrame(tYDLineReader& reader, tChunkStream& in, tCAN_Frame& frame) {
  while (!in.Dry()) {
    if (reader.GetYDFrame(in, frame)) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tChunkStream chunks(data, size);
  tChunkStream whole(data, size, true);
  whole.NextChunk();
  tYDLineReader reader;
  tYDLineReader reference;
  tCAN_Frame frame;
  tCAN_Frame expected;
  while (chunks.NextChunk()) {
    while (!chunks.Dry()) {
      if (!reader.GetYDFrame(chunks, frame)) continue;
      if (!NextFrame(reference, whole, expected) || !SameFrame(frame, expected)) std::abort();
      CheckRoundTrip(frame);
    }
  }
  if (NextFrame(reference, whole, expected)) std::abort();
  return 0;
}
