#include "bridge/msglog_format.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "core/clock.h"

size_t MakeASCII(const tN2kMsg& msg, char* out, size_t cap) {
  if (cap == 0) return 0;
  using namespace std::chrono;
  const auto ns = duration_cast<nanoseconds>(zel::SystemNow().time_since_epoch()).count();
  int n = std::snprintf(out, cap, "%llu %6lu %2u %3u %3u [%3u]", static_cast<unsigned long long>(ns),
                        static_cast<unsigned long>(msg.PGN), static_cast<unsigned>(msg.Priority),
                        static_cast<unsigned>(msg.Source), static_cast<unsigned>(msg.Destination),
                        static_cast<unsigned>(msg.DataLen));
  size_t len = n < 0 ? 0 : std::min(static_cast<size_t>(n), cap - 1);
  static constexpr char hexchars[] = "0123456789ABCDEF";
  const int data_len = std::clamp(msg.DataLen, 0, tN2kMsg::MaxDataLen);
  for (int i = 0; i < data_len && len + 3 < cap; ++i) {
    out[len++] = ' ';
    out[len++] = hexchars[msg.Data[i] >> 4];
    out[len++] = hexchars[msg.Data[i] & 0x0F];
  }
  out[len] = '\0';
  return len;
}
