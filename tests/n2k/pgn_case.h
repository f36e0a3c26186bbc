#pragma once
// One PGN layout pinned by a hand-written payload: the encoder must produce
// exactly these bytes, and the decoder must read the expected values back
// from them. `decode` returns the decoder's result and checks the values
// only when `check` is set, so the same lambda also serves the wrong-PGN and
// short-payload runs.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "n2k/n2k_msg.h"

namespace n2k_test {

struct tPgnCase {
  const char* name;
  uint32_t pgn;
  uint8_t priority;
  std::function<void(tN2kMsg&)> encode;
  std::vector<uint8_t> bytes;
  std::function<bool(const tN2kMsg&, bool check)> decode;
};

inline std::vector<uint8_t> Payload(const tN2kMsg& msg) { return {msg.Data, msg.Data + msg.DataLen}; }

inline tN2kMsg MsgFrom(uint32_t pgn, const std::vector<uint8_t>& bytes) {
  tN2kMsg msg;
  msg.SetPGN(pgn);
  for (uint8_t b : bytes) msg.AddByte(b);
  return msg;
}

// Text as a fixed field of `len` bytes padded with 0xFF.
inline std::vector<uint8_t> Padded(const std::string& text, size_t len) {
  std::vector<uint8_t> out(text.begin(), text.end());
  out.resize(len, 0xFF);
  return out;
}

inline std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline void RunPgnCases(const std::vector<tPgnCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tN2kMsg encoded(15);
    encoded.Priority = 0;
    c.encode(encoded);
    EXPECT_EQ(encoded.PGN, c.pgn);
    EXPECT_EQ(encoded.Priority, c.priority);
    EXPECT_EQ(Payload(encoded), c.bytes);

    EXPECT_TRUE(c.decode(MsgFrom(c.pgn, c.bytes), true));
    EXPECT_FALSE(c.decode(MsgFrom(1, c.bytes), false)) << "decoded another PGN";
    // Every cut of the payload must be read without touching bytes past its
    // end (the sanitizer build proves it).
    for (size_t len = 0; len < c.bytes.size(); ++len) {
      c.decode(MsgFrom(c.pgn, {c.bytes.begin(), c.bytes.begin() + static_cast<long>(len)}), false);
    }
  }
}

}  // namespace n2k_test
