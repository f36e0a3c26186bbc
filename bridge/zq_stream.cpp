/*
 * Reads the ZQ format byte by byte through states. none waits for CC; sync_1 and sync_2 wait for
 * DD and BB; fixed fills the eight header bytes and data fills the payload, after which the state
 * returns to none. TakeHeader decides after the header whether a payload follows. Writing builds
 * the same layout in one buffer.
 */
#include "bridge/zq_stream.h"

#include <algorithm>
#include <cstring>

tZQstream::tZQstream(uint8_t default_source) : N2kMsg(default_source) {}

void tZQstream::SetReadStream(N2kStream* stream) {
  pN2kStream = stream;
  current_state = none;
  received_count = 0;
}

void tZQstream::TakeHeader() {
  int index = 0;
  // Least significant first: 12 F1 01 00 gives 0x0001F112, which is PGN 127250.
  const uint32_t pgn = GetBuf4ByteUInt(index, N2kMerge);
  const uint8_t priority = N2kMerge[4];
  const uint8_t source = N2kMerge[5];
  const uint8_t destination = N2kMerge[6];
  data_len = N2kMerge[7];
  received_count = 0;
  // Nothing to wait for when the message is too long to hold or empty.
  if (data_len == 0 || data_len > static_cast<size_t>(tN2kMsg::MaxDataLen)) {
    current_state = none;
    return;
  }
  N2kMsg.Init(priority, pgn, source, destination);
  current_state = data;
}

bool tZQstream::GetMessageFromStream() {
  if (pN2kStream == nullptr) return false;
  for (int c = pN2kStream->read(); c >= 0; c = pN2kStream->read()) {
    const uint8_t byte = static_cast<uint8_t>(c);
    switch (current_state) {
      case bad:
      case none:
        // The initial bad state hunts for the sync sequence just as none does.
        if (byte == syncseq[0]) current_state = sync_1;
        break;
      case sync_1:
        current_state = byte == syncseq[1] ? sync_2 : none;
        break;
      case sync_2:
        current_state = byte == syncseq[2] ? fixed : none;
        received_count = 0;
        break;
      case fixed:
        N2kMerge[received_count++] = byte;
        if (received_count == HeaderLen) TakeHeader();
        break;
      case data:
        N2kMsg.Data[received_count++] = byte;
        // TakeHeader caps data_len at MaxDataLen, so the payload index stays inside Data.
        if (received_count == data_len) {
          current_state = none;
          N2kMsg.DataLen = static_cast<int>(data_len);
          // A PGN 0 message is dropped, and reading goes on with the next byte.
          if (N2kMsg.PGN != 0) return true;
        }
        break;
    }
  }
  return false;
}

void tZQstream::SendMessageToStream(const tN2kMsg& msg, N2kStream& out) {
  uint8_t wire[MaxWireLen];
  // Clamping keeps the length byte equal to the number of bytes copied. A message with no data is
  // still written, though the reader drops it.
  const size_t len = static_cast<size_t>(std::clamp(msg.DataLen, 0, tN2kMsg::MaxDataLen));
  std::memcpy(wire, syncseq, sizeof syncseq);
  uint8_t* header = wire + sizeof syncseq;
  for (size_t i = 0; i < 4; ++i) header[i] = static_cast<uint8_t>(msg.PGN >> (8 * i));
  header[4] = msg.Priority;
  header[5] = msg.Source;
  header[6] = msg.Destination;
  header[7] = static_cast<uint8_t>(len);
  std::memcpy(header + HeaderLen, msg.Data, len);
  out.write(wire, sizeof syncseq + HeaderLen + len);
}
