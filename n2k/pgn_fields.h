#pragma once
// How the decoders read: a cursor over the payload, and readers for the few
// fields whose wire sign and NA disagree.

#include <cstdint>

#include "n2k/n2k_msg.h"

// The decoders' view of a payload. tN2kMsg readers leave Index where it was
// when a field is cut by the end of the payload; read in sequence, a later
// one-byte field would then pick up the cut field's first byte. The cursor
// moves past every field, present or not, so everything after a cut reads
// as not available. It holds no state of its own.
class tN2kFieldCursor {
 public:
  tN2kFieldCursor(const tN2kMsg& msg) : msg_(msg) {}  // converts on purpose: helpers take either

  int DataLen() const { return msg_.DataLen; }

  uint8_t GetByte(int& i) const {
    int at = Skip(i, 1);
    return msg_.GetByte(at);
  }
  uint16_t Get2ByteUInt(int& i, uint16_t def = N2kUInt16NA) const {
    int at = Skip(i, 2);
    return msg_.Get2ByteUInt(at, def);
  }
  uint32_t Get3ByteUInt(int& i, uint32_t def = 0xFFFFFF) const {
    int at = Skip(i, 3);
    return msg_.Get3ByteUInt(at, def);
  }
  uint32_t Get4ByteUInt(int& i, uint32_t def = N2kUInt32NA) const {
    int at = Skip(i, 4);
    return msg_.Get4ByteUInt(at, def);
  }
  uint64_t GetUInt64(int& i, uint64_t def = ~0ULL) const {
    int at = Skip(i, 8);
    return msg_.GetUInt64(at, def);
  }

  double Get1ByteUDouble(double p, int& i, double d = N2kDoubleNA) const {
    int at = Skip(i, 1);
    return msg_.Get1ByteUDouble(p, at, d);
  }
  double Get2ByteUDouble(double p, int& i, double d = N2kDoubleNA) const {
    int at = Skip(i, 2);
    return msg_.Get2ByteUDouble(p, at, d);
  }
  double Get2ByteDouble(double p, int& i, double d = N2kDoubleNA) const {
    int at = Skip(i, 2);
    return msg_.Get2ByteDouble(p, at, d);
  }
  double Get3ByteDouble(double p, int& i, double d = N2kDoubleNA) const {
    int at = Skip(i, 3);
    return msg_.Get3ByteDouble(p, at, d);
  }
  double Get3ByteSignedDouble(double p, int& i, double d = N2kDoubleNA) const {
    int at = Skip(i, 3);
    return msg_.Get3ByteSignedDouble(p, at, d);
  }
  double Get4ByteUDouble(double p, int& i, double d = N2kDoubleNA) const {
    int at = Skip(i, 4);
    return msg_.Get4ByteUDouble(p, at, d);
  }
  double Get4ByteDouble(double p, int& i, double d = N2kDoubleNA) const {
    int at = Skip(i, 4);
    return msg_.Get4ByteDouble(p, at, d);
  }
  double Get8ByteDouble(double p, int& i, double d = N2kDoubleNA) const {
    int at = Skip(i, 8);
    return msg_.Get8ByteDouble(p, at, d);
  }

  bool GetStr(size_t size, char* buf, int length, unsigned char nul, int& i) const {
    int at = Skip(i, length > 0 ? length : 0);
    return msg_.GetStr(size, buf, length, nul, at);
  }
  // A variable text that cannot be read leaves nothing trustworthy after it.
  bool GetVarStr(size_t& size, char* buf, int& i) const {
    const bool ok = msg_.GetVarStr(size, buf, i);
    if (!ok) i = msg_.DataLen;
    return ok;
  }

 private:
  // Moves i past the field and returns where the field starts.
  static int Skip(int& i, int width) {
    const int at = i;
    i += width;
    return at;
  }

  const tN2kMsg& msg_;
};

// A bearing sent through a signed 16-bit writer: 0..2*pi needs all 16 bits
// unsigned, and both the signed (7FFF) and unsigned (FFFF) NA mean unknown.
inline double N2kGetBearing16(const tN2kFieldCursor& msg, double precision, int& Index) {
  const uint16_t raw = msg.Get2ByteUInt(Index);
  if (raw == 0x7FFF || raw == 0xFFFF) return N2kDoubleNA;
  return raw * precision;
}

// A signed 32-bit value whose encoder writes the unsigned NA (FFFFFFFF).
inline double N2kGetSigned32AnyNA(const tN2kFieldCursor& msg, double precision, int& Index) {
  const uint32_t raw = msg.Get4ByteUInt(Index);
  if (raw == 0x7FFFFFFF || raw == 0xFFFFFFFF) return N2kDoubleNA;
  return static_cast<int32_t>(raw) * precision;
}

// A raw signed byte (percentages); N2kInt8NA when the message is too short.
inline int8_t N2kGetInt8(const tN2kFieldCursor& msg, int& Index) {
  const bool present = Index >= 0 && Index < msg.DataLen();
  const uint8_t raw = msg.GetByte(Index);
  return present ? static_cast<int8_t>(raw) : N2kInt8NA;
}

