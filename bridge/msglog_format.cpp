#include "bridge/msglog_format.h"

#include <algorithm>
#include <cstdio>

#include "core/utils.h"

size_t MakeASCII(const tN2kMsg& msg, char* out, size_t cap) {
  if (cap == 0) return 0;
  const int n = std::snprintf(out, cap, "%llu %6lu %2u %3u %3u [%3u]",
                              static_cast<unsigned long long>(TimeStamp_Now_ns()),
                              static_cast<unsigned long>(msg.PGN), static_cast<unsigned>(msg.Priority),
                              static_cast<unsigned>(msg.Source), static_cast<unsigned>(msg.Destination),
                              static_cast<unsigned>(msg.DataLen));
  size_t len = n < 0 ? 0 : std::min(static_cast<size_t>(n), cap - 1);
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
