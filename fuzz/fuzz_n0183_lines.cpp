// Both NMEA 0183 line assemblers fed the same bytes: the serial port's, byte
// by byte, and a network client's, from its stream in chunks. Whatever either
// delivers must be a valid sentence of at most 255 characters before its line
// end; a long run of input (10 MB lines, noise, lines without an end) must
// neither crash them nor grow them.
//
// Input: the first byte picks the client's chunk sizes; when it is 0xFF, a
// 0x00 byte followed by n and b stands for n * n * 160 bytes b (up to about
// 10 MB; 11 MB in all), so short inputs reach lines of any length. (Only
// then: past its first 257 bytes a line takes the same path, and huge inputs
// would slow every run.) Where the input has no byte the serial port drops lines for and
// every "$" or "!" starts a line, both assemblers must deliver the same
// sentences.
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <span>
#include <string_view>
#include <vector>

#include "fuzz_streams.h"
#include "n0183/n0183_sources.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

constexpr size_t Run_Unit = 160;
constexpr size_t Max_Bytes = 11 << 20;

// The first byte stays first, for the chunk stream.
std::vector<uint8_t> Expand(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + (size > 0 ? 1 : 0));
  const bool runs = size > 0 && data[0] == 0xFF;
  for (size_t i = 1; i < size; ++i) {
    if (runs && data[i] == 0 && i + 2 < size) {
      const size_t run = size_t{data[i + 1]} * data[i + 1] * Run_Unit;
      if (bytes.size() + run <= Max_Bytes) bytes.insert(bytes.end(), run, data[i + 2]);
      i += 2;
    } else {
      bytes.push_back(data[i]);
    }
  }
  return bytes;
}

// What the serial assembler drops a line for never occurs, and every start
// character begins a line: then a client sees the same lines.
bool SameLinesForBoth(std::span<const uint8_t> bytes) {
  uint8_t previous = '\n';
  for (uint8_t c : bytes) {
    if (c < '\n' || c > 126) return false;
    if ((c == '$' || c == '!') && previous != '\n') return false;
    previous = c;
  }
  return true;
}

void CheckDelivered(const tZEL_N0183msg& msg, std::vector<std::string>& into) {
  std::string_view text = msg.sentence.view();
  Check(text.ends_with('\n'));
  tZEL_N0183msg again;
  Check(again.Set_Message(text));
  text.remove_suffix(text.ends_with("\r\n") ? 2 : 1);
  Check(text.size() <= tZEL_N0183msg::MaxSentenceLen);
  into.emplace_back(text);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::cout.setstate(std::ios::badbit);  // a bad-line report per line would cost more than the reading
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> expanded = Expand(data, size);
  if (expanded.empty()) return 0;
  const std::span<const uint8_t> bytes(expanded.data() + 1, expanded.size() - 1);
  tZEL_N0183msg msg;

  std::vector<std::string> serial;
  tN0183Serial port;
  for (uint8_t c : bytes) {
    if (port.TakeByte(c, msg)) CheckDelivered(msg, serial);
  }

  std::vector<std::string> client;
  tChunkStream stream(expanded.data(), expanded.size());
  tN0183Reader reader(&stream);
  while (stream.NextChunk()) {
    while (reader.GetMessageFromStream(msg)) CheckDelivered(msg, client);
  }

  if (SameLinesForBoth(bytes)) Check(serial == client);
  return 0;
}
