/*
 * Reads one parameter pair at a time, sizing each value from the table of field sizes.
 */
#include "hw/gf_pairs.h"

tPairRead tPairReader::Next(uint8_t& field, uint32_t& value) {
  value = 0;
  // A pair that would start past the payload counts as a cut value, not as an unknown field.
  if (index_ >= msg_.DataLen) return tPairRead::bad_value;
  field = msg_.Data[index_];
  const int8_t size = field < sizes_.size() ? sizes_[field] : Unknown_Field_Size;
  if (size == Unknown_Field_Size) return tPairRead::unknown_field;
  const int start = index_ + 1;
  int length = size;
  if (size == Var_Text_Field_Size) {
    // A length byte below 2 cannot even cover itself and the encoding byte.
    if (start >= msg_.DataLen || msg_.Data[start] < 2) return tPairRead::bad_value;
    length = msg_.Data[start];
  }
  if (start + length > msg_.DataLen) return tPairRead::bad_value;
  if (size != Var_Text_Field_Size) {
    // Only the first four bytes are gathered, so an 8-byte field such as a NAME yields its low
    // four bytes.
    for (int i = 0; i < length && i < 4; ++i) value |= static_cast<uint32_t>(msg_.Data[start + i]) << (8 * i);
  }
  // The index moves only on success, which keeps the reader in place after a failure.
  index_ = start + length;
  return tPairRead::ok;
}
