#include "n2k/actisense.h"

#include <cstring>

#include "core/clock.h"

namespace {

constexpr uint8_t kDLE = 0x10;
constexpr uint8_t kSTX = 0x02;
constexpr uint8_t kETX = 0x03;
constexpr uint8_t kN2kMsgReceived = 0x93;
constexpr uint8_t kN2kMsgToSend = 0x94;
constexpr int kReceivedHeaderLen = 11;  // prio, PGN, dst, src, time, n
constexpr int kToSendHeaderLen = 6;     // prio, PGN, dst, n

// Command, length and checksum around the payload of a 93 message.
constexpr size_t kMaxPlainLen = 2 + kReceivedHeaderLen + tN2kMsg::MaxDataLen + 1;
// Every byte doubled at worst, plus DLE STX and DLE ETX.
constexpr size_t kMaxFrameLen = 2 * kMaxPlainLen + 4;
static_assert(kMaxPlainLen <= MAX_STREAM_MSG_BUF_LEN, "the reader must hold what the sender writes");

}  // namespace

void tN2kMsg::SendInActisenseFormat(N2kStream* stream) const {
  if (stream == nullptr || !IsValid() || DataLen > MaxDataLen) return;
  uint8_t plain[kMaxPlainLen];
  size_t n = 0;
  plain[n++] = kN2kMsgReceived;
  plain[n++] = static_cast<uint8_t>(DataLen + kReceivedHeaderLen);
  plain[n++] = Priority;
  for (int shift = 0; shift < 24; shift += 8) plain[n++] = static_cast<uint8_t>(PGN >> shift);
  plain[n++] = Destination;
  plain[n++] = Source;
  for (int shift = 0; shift < 32; shift += 8) plain[n++] = static_cast<uint8_t>(MsgTime >> shift);
  plain[n++] = static_cast<uint8_t>(DataLen);
  std::memcpy(plain + n, Data, static_cast<size_t>(DataLen));
  n += static_cast<size_t>(DataLen);
  unsigned sum = 0;
  for (size_t k = 0; k < n; ++k) sum += plain[k];
  plain[n++] = static_cast<uint8_t>(256 - sum % 256);  // 256 wraps to 0

  uint8_t frame[kMaxFrameLen];
  size_t f = 0;
  frame[f++] = kDLE;
  frame[f++] = kSTX;
  for (size_t k = 0; k < n; ++k) {
    if (plain[k] == kDLE) frame[f++] = kDLE;
    frame[f++] = plain[k];
  }
  frame[f++] = kDLE;
  frame[f++] = kETX;
  stream->write(frame, f);
}

void tActisenseReader::ClearBuffer() {
  InMessage = false;
  EscapeReceived = false;
  MsgWriteIndex = 0;
}

bool tActisenseReader::ProcessByte(uint8_t byte, tN2kMsg& msg) {
  if (!InMessage) {
    // Hunting for DLE STX; anything else between frames is noise.
    if (EscapeReceived && byte == kSTX) {
      InMessage = true;
      MsgWriteIndex = 0;
    }
    EscapeReceived = !EscapeReceived && byte == kDLE;
    return false;
  }
  if (EscapeReceived) {
    EscapeReceived = false;
    switch (byte) {
      case kDLE:
        break;  // a doubled DLE is one data byte, stored below
      case kETX:
        InMessage = false;
        return AcceptMessage(msg);
      case kSTX:
        MsgWriteIndex = 0;  // a new frame began before the old one ended
        return false;
      default:
        ClearBuffer();  // lone DLE: the frame is broken
        return false;
    }
  } else if (byte == kDLE) {
    EscapeReceived = true;
    return false;
  }
  if (MsgWriteIndex >= MAX_STREAM_MSG_BUF_LEN) {
    ClearBuffer();  // overflow: drop it and wait for the next DLE STX
    return false;
  }
  MsgBuf[MsgWriteIndex++] = byte;
  return false;
}

bool tActisenseReader::AcceptMessage(tN2kMsg& msg) const {
  if (MsgWriteIndex < 3) return false;
  const uint8_t command = MsgBuf[0];
  const size_t length = MsgBuf[1];
  if (MsgWriteIndex != length + 3) return false;
  unsigned sum = 0;
  for (size_t k = 0; k < MsgWriteIndex; ++k) sum += MsgBuf[k];
  if (sum % 256 != 0) return false;

  const bool received = command == kN2kMsgReceived;
  if (!received && command != kN2kMsgToSend) return false;
  const size_t header = received ? kReceivedHeaderLen : kToSendHeaderLen;
  if (length < header) return false;
  const size_t data_len = MsgBuf[2 + header - 1];
  // The data count must agree with the frame, or the copy would take bytes
  // that belong to nothing.
  if (data_len > static_cast<size_t>(tN2kMsg::MaxDataLen) || data_len != length - header) return false;

  size_t i = 2;
  const uint8_t priority = MsgBuf[i++];
  uint32_t pgn = MsgBuf[i++];
  pgn |= static_cast<uint32_t>(MsgBuf[i++]) << 8;
  pgn |= static_cast<uint32_t>(MsgBuf[i++]) << 16;
  const uint8_t destination = MsgBuf[i++];
  uint8_t source = DefaultSource;
  uint32_t time = static_cast<uint32_t>(millis());
  if (received) {
    source = MsgBuf[i++];
    time = 0;
    for (int shift = 0; shift < 32; shift += 8) time |= static_cast<uint32_t>(MsgBuf[i++]) << shift;
  }
  ++i;  // data count, checked above
  msg.Init(priority, pgn, source, destination);
  std::memcpy(msg.Data, MsgBuf + i, data_len);
  msg.DataLen = static_cast<int>(data_len);
  msg.MsgTime = time;
  return true;
}

bool tActisenseReader::GetMessageFromStream(tN2kMsg& msg) {
  if (ReadStream == nullptr) return false;
  for (int c = ReadStream->read(); c >= 0; c = ReadStream->read()) {
    if (ProcessByte(static_cast<uint8_t>(c), msg)) return true;
  }
  return false;
}

void tActisenseReader::ParseMessages() {
  tN2kMsg msg;
  while (GetMessageFromStream(msg)) {
    if (MsgHandler != nullptr) MsgHandler(msg);
  }
}
