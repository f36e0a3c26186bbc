#include "bridge/msglog_format.h"

#include <algorithm>
#include <cstring>

#include "core/utils.h"

// "<ns> <PGN:6> <prio:2> <src:3> <dst:3> [<len:3>]" then " XX" per byte.
size_t MakeASCII(const tN2kMsg& msg, char* out, size_t cap) {
  if (cap == 0) return 0;
  // The header is at most 20 + 1 + 7 + 1 + 3 + 1 + 3 + 1 + 3 + 2 + 11 + 1 bytes.
  char header[64];
  char* p = PutDecimal(TimeStamp_Now_ns(), 0, header);
  *p++ = ' ';
  p = PutDecimal(msg.PGN, 6, p);
  *p++ = ' ';
  p = PutDecimal(msg.Priority, 2, p);
  *p++ = ' ';
  p = PutDecimal(msg.Source, 3, p);
  *p++ = ' ';
  p = PutDecimal(msg.Destination, 3, p);
  *p++ = ' ';
  *p++ = '[';
  p = PutDecimal(static_cast<unsigned>(msg.DataLen), 3, p);
  *p++ = ']';
  size_t len = std::min(static_cast<size_t>(p - header), cap - 1);
  std::memcpy(out, header, len);
  const int data_len = std::clamp(msg.DataLen, 0, tN2kMsg::MaxDataLen);
  for (int i = 0; i < data_len && len + 3 < cap; ++i) {
    out[len++] = ' ';
    PutHexByte(msg.Data[i], out + len);
    len += 2;
  }
  out[len] = '\0';
  return len;
}

size_t MakeASCIILine(const tN2kMsg& msg, char (&out)[MaxASCIILineLen]) {
  size_t len = MakeASCII(msg, out, MaxASCIIMsgLen);
  out[len++] = '\r';
  out[len++] = '\n';
  return len;
}
