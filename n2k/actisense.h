#pragma once
// The Actisense binary format, as NMEA 2000 PC tools speak it over a stream.
//
// On the wire: DLE STX <message> DLE ETX, every DLE inside doubled. Message:
//   93 len prio pgn(3) dst src time(4) n data[n] chk    (len = n + 11)
//   94 len prio pgn(3) dst n data[n] chk                (len = n + 6)
// chk makes the byte sum of the message 0 modulo 256. The sender
// (tN2kMsg::SendInActisenseFormat) always writes 93.

#include <cstddef>
#include <cstdint>

#include "n2k/n2k_msg.h"
#include "n2k/n2k_stream.h"

#define MAX_STREAM_MSG_BUF_LEN 300

class tActisenseReader {
 public:
  // Called once per accepted message, from within ParseMessages. The
  // message lives only for the call.
  using tMsgHandler = void (*)(const tN2kMsg& msg);

  static constexpr uint8_t DefaultSourceAddress = 65;

  tActisenseReader() = default;

  // The stream is not owned and must outlive the reader's use of it.
  void SetReadStream(N2kStream* stream) { ReadStream = stream; }
  void SetMsgHandler(tMsgHandler handler) { MsgHandler = handler; }
  // Source given to 94 messages, which carry none.
  void SetDefaultSource(uint8_t source) { DefaultSource = source; }

  // Reads until one message is accepted (true, in msg) or the stream is
  // empty (false). A frame cut by the end of the input is continued by the
  // next call.
  bool GetMessageFromStream(tN2kMsg& msg);
  // Hands every complete message waiting in the stream to the handler.
  void ParseMessages();
  // Feeds one byte; true when it completed an accepted message into msg.
  bool ProcessByte(uint8_t byte, tN2kMsg& msg);
  // Forgets any frame in progress.
  void ClearBuffer();

 private:
  bool AcceptMessage(tN2kMsg& msg) const;

  N2kStream* ReadStream = nullptr;
  tMsgHandler MsgHandler = nullptr;
  uint8_t DefaultSource = DefaultSourceAddress;
  bool InMessage = false;
  bool EscapeReceived = false;
  size_t MsgWriteIndex = 0;
  uint8_t MsgBuf[MAX_STREAM_MSG_BUF_LEN] = {};
};
