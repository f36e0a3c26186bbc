// The ZQ binary reader over arbitrary bytes arriving in chunks. Every message
// must be a valid one, match the one read from the same bytes in one go, and
// survive being sent and read back.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "bridge/zq_stream.h"
#include "fuzz_streams.h"

namespace {

bool Same(const tN2kMsg& a, const tN2kMsg& b) {
  return a.PGN == b.PGN && a.Priority == b.Priority && a.Source == b.Source && a.Destination == b.Destination &&
         a.DataLen == b.DataLen && std::memcmp(a.Data, b.Data, static_cast<size_t>(a.DataLen)) == 0;
}

void CheckRoundTrip(const tN2kMsg& msg) {
  if (msg.PGN == 0 || msg.DataLen <= 0 || msg.DataLen > tN2kMsg::MaxDataLen || msg.Priority > 7) std::abort();
  tFakeStream echo(tFakeStream::tMode::echo);
  tZQstream::SendMessageToStream(msg, echo);
  if (echo.BytesWritten() > tZQstream::MaxWireLen) std::abort();
  tZQstream again;
  again.SetReadStream(&echo);
  if (!again.GetMessageFromStream() || !Same(again.N2kMsg, msg) || echo.Unread() != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tChunkStream chunks(data, size);
  tChunkStream whole(data, size, true);
  whole.NextChunk();
  tZQstream reader;
  tZQstream reference;
  reader.SetReadStream(&chunks);
  reference.SetReadStream(&whole);
  while (chunks.NextChunk()) {
    while (reader.GetMessageFromStream()) {
      if (!reference.GetMessageFromStream() || !Same(reader.N2kMsg, reference.N2kMsg)) std::abort();
      CheckRoundTrip(reader.N2kMsg);
    }
  }
  if (reference.GetMessageFromStream()) std::abort();
  return 0;
}
