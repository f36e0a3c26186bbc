#pragma once
// The ZQ binary message format between two gateways:
//   CC DD BB | pgn (4 bytes, least significant first) prio src dst len | data[len]
// e.g. 127250 from 35, two bytes: CC DD BB 12 F1 01 00 02 23 FF 02 0A FF

#include <cstddef>
#include <cstdint>

#include "n2k/n2k_msg.h"
#include "n2k/n2k_stream.h"

class tZQstream {
 public:
  enum state : uint8_t { bad = 0, none = 1, sync_1 = 2, sync_2 = 3, fixed = 4, data = 5 };

  static constexpr uint8_t syncseq[3] = {0xCC, 0xDD, 0xBB};
  static constexpr size_t HeaderLen = 8;
  static constexpr size_t MaxWireLen = sizeof syncseq + HeaderLen + tN2kMsg::MaxDataLen;

  explicit tZQstream(uint8_t default_source = 15);

  // The stream is not owned and must outlive the reader's use of it.
  // Starts the reader in `none`.
  void SetReadStream(N2kStream* stream);
  // Reads until a message is delivered (true, in N2kMsg) or the stream is
  // empty (false); a message cut by the end of the input is continued on the
  // next call. Silently dropped: PGN 0, no data, and headers announcing more
  // than 223 bytes (the reader then waits for the next sync sequence).
  bool GetMessageFromStream();
  // Sync, header and data in one write call, so a client pipe never holds half
  // a message.
  static void SendMessageToStream(const tN2kMsg& msg, N2kStream& out);

  // The message being assembled; complete after GetMessageFromStream gave true
  // and until the next call.
  tN2kMsg N2kMsg;

 private:
  void TakeHeader();

  state current_state = bad;
  N2kStream* pN2kStream = nullptr;
  // Header bytes as they arrive, decoded byte by byte: the wire is
  // little-endian whatever the host is.
  uint8_t N2kMerge[HeaderLen] = {};
  size_t received_count = 0;
  size_t data_len = 0;
};
