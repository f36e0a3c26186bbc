#pragma once
// The parameter pairs of a group function aimed at one of the gateway's own
// PGNs: a field number, then the field's value sized as that PGN lays it out.
// A pair of a field whose size is unknown cannot be stepped over, so reading
// stops there, and so it does at a value the payload cuts or a malformed text.

#include <cstdint>
#include <span>

#include "n2k/n2k_msg.h"

// Sizes in bytes by field number (index 0 is no field). A bit field is sent
// in the smallest whole byte that holds it, so it takes one byte.
constexpr int8_t Unknown_Field_Size = 0;
constexpr int8_t Var_Text_Field_Size = -1;  // length byte (text + 2), encoding byte, text

enum class tPairRead : uint8_t { ok, unknown_field, bad_value };

class tPairReader {
 public:
  tPairReader(const tN2kMsg& msg, int index, std::span<const int8_t> field_sizes)
      : msg_(msg), index_(index), sizes_(field_sizes) {}

  // The next pair: its field number and up to four value bytes
  // (little-endian; 0 for a text). After anything but ok the reader stays put.
  tPairRead Next(uint8_t& field, uint32_t& value);

 private:
  const tN2kMsg& msg_;
  int index_;
  std::span<const int8_t> sizes_;
};
