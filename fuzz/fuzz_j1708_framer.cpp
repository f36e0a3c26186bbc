// The J1708 framer and the J1587 parameter walk on any byte stream: it must
// stay inside its buffer whatever the lengths say, give the same parameters
// however the reads cut the stream, and give each PID the width it has; every
// parameter then goes through the engines' decoding.
//
// Input: the first byte picks the size of the reads (1-256 bytes); the rest
// is the line.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engines/j1587.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

struct tParameter {
  uint8_t mid, pid;
  uint32_t data;
  int len;
  bool operator==(const tParameter&) const = default;
};

std::vector<tParameter> Walk(const uint8_t* data, size_t size, size_t chunk) {
  tJ1587Serial port;
  std::vector<tParameter> got;
  const auto take = [&] {
    while (port.Get()) got.push_back({port.MID, port.PID, port.DATA, port.DATA_len});
  };
  for (size_t at = 0; at < size;) {
    const size_t taken = port.Feed(data + at, std::min(chunk, size - at));
    at += taken;
    take();
    Check(taken > 0 || port.buffer_len < J1587_buffer_size);
  }
  port.LineQuiet();
  take();
  return got;
}

bool WidthFits(const tParameter& p) {
  if (p.pid < 128) return p.len == 1 && p.data <= 0xFF;
  if (p.pid < 192) return p.len == 2 && p.data <= 0xFFFF;
  if (p.len == 1) return p.data <= 0xFF;
  if (p.len == 2) return p.data <= 0xFFFF;
  return p.len == 4 || p.data == 0xFFFFFFFF;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t chunk = size_t{data[0]} + 1;
  const std::vector<tParameter> whole = Walk(data + 1, size - 1, size);
  Check(Walk(data + 1, size - 1, chunk) == whole);
  // A parameter takes its PID byte at least, inside a message of MID and checksum.
  Check(whole.size() <= size);

  static tEngines_J1587 engines("");  // no port: only the decoding
  for (const tParameter& p : whole) {
    Check(p.mid != 0);
    Check(WidthFits(p));
    engines.Decode(p.mid, p.pid, p.data, p.len);
  }
  for (tEngine& engine : engines.Engine) {
    tEngineData& d = engine.EngineData;
    for (const double v : {d.SPN190_Engine_Speed.value, d.SPN110_Coolant_Temperature.value, d.SPN183_Fuel_Rate.value,
                           d.SPN247_Total_Hours.value, d.SPN177_Transmission_Oil_Temperature.value}) {
      Check(std::isfinite(v));
    }
  }
  return 0;
}
