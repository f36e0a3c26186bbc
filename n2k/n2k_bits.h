#pragma once
// Bit-packed enumeration bytes. Every codec describes its sub-fields as
// tN2kBits constants and packs them with N2kPackByte, so the NMEA 2000 rule
// "bits no field claims are sent as 1" lives in this one place.
//
//   constexpr tN2kBits kReference{0, 2};
//   msg.AddByte(N2kPackByte({{kReference, ref}}));      // ref | 0xFC
//   ref = kReference.Get<tN2kHeadingReference>(msg.GetByte(Index));

#include <cstdint>
#include <initializer_list>

struct tN2kBits {
  uint8_t shift;
  uint8_t width;

  constexpr uint8_t Mask() const { return static_cast<uint8_t>(((1u << width) - 1u) << shift); }
  constexpr uint8_t Put(uint8_t byte, unsigned value) const {
    return static_cast<uint8_t>((byte & ~Mask()) | ((value << shift) & Mask()));
  }
  template <typename T = unsigned>
  constexpr T Get(uint8_t byte) const {
    return static_cast<T>((byte & Mask()) >> shift);
  }
};

struct tN2kBitValue {
  tN2kBits field;
  unsigned value;
};

// Values wider than their field keep only their low bits.
constexpr uint8_t N2kPackByte(std::initializer_list<tN2kBitValue> fields) {
  uint8_t byte = 0xFF;
  for (const auto& f : fields) byte = f.field.Put(byte, f.value);
  return byte;
}

static_assert(N2kPackByte({{{0, 2}, 1}}) == 0xFD);
static_assert(N2kPackByte({{{0, 4}, 3}, {{4, 4}, 2}}) == 0x23);
static_assert(N2kPackByte({{{3, 3}, 0}, {{0, 3}, 7}}) == 0xC7);
static_assert(tN2kBits{4, 4}.Get(0xA5) == 0xA);
