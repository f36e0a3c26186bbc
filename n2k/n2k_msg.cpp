/*
 * Implements tN2kMsg's little-endian codec. Every writer funnels through AddLE, which checks Room
 * and appends the lowest byte first; every reader goes through GetLE after a Has check, so the
 * bounds rules live in those helpers. Scaled doubles pass through AddScaled and GetScaled, which
 * map an UndefVal or NaN onto the field's NA wire pattern and back to the caller's default.
 * MsgTime is stamped from millis() at construction, in Init and in SetPGN. The free raw-buffer
 * helpers at the end read and write with no bounds checks.
 */
#include "n2k/n2k_msg.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/clock.h"

namespace {

// The cast keeps the low 32 bits, so timestamps wrap after 2^32 ms, about 49.7 days.
uint32_t Now32() { return static_cast<uint32_t>(millis()); }

// Half away from zero, then into an integer without the undefined behaviour
// a plain cast has for huge values (they saturate; the width cut follows).
int64_t RoundToInt64(double x) {
  // Rounding goes half away from zero: 2.5 becomes 3 and -2.5 becomes -3.
  const double r = x >= 0 ? std::floor(x + 0.5) : std::ceil(x - 0.5);
  // Doubles at or above 2^63 have no int64 form, so they are clamped before the cast.
  if (r >= 9.2233720368547748e18) return INT64_MAX;
  if (r <= -9.2233720368547758e18) return INT64_MIN;
  return static_cast<int64_t>(r);
}

// For example, width 3 gives 0xFFFFFF. Width 8 is handled apart because shifting 1ULL by 64 is
// undefined.
uint64_t WidthMask(int width) { return width >= 8 ? ~0ULL : (1ULL << (8 * width)) - 1; }

}  // namespace

// The defaults are priority 6, broadcast destination, an empty zeroed payload and the current
// time.
tN2kMsg::tN2kMsg(uint8_t source)
    : Priority(6), PGN(0), Source(source), Destination(0xFF), DataLen(0), Data{}, MsgTime(Now32()), TPMessage(false) {}

void tN2kMsg::Init(uint8_t priority, uint32_t pgn, uint8_t source, uint8_t destination) {
  // Only three bits are kept, so a priority of 9 becomes 1. The old Data bytes stay in place;
  // resetting DataLen is what empties the payload.
  Priority = priority & 7;
  PGN = pgn;
  Source = source;
  Destination = destination;
  DataLen = 0;
  TPMessage = false;
  MsgTime = Now32();
}

void tN2kMsg::SetPGN(uint32_t pgn) {
  // Priority, source, destination and TPMessage are left untouched.
  PGN = pgn;
  DataLen = 0;
  MsgTime = Now32();
}

// MsgTime 0 and PGN 0 make IsValid false. Source, priority and destination are kept.
void tN2kMsg::Clear() {
  PGN = 0;
  DataLen = 0;
  MsgTime = 0;
}

// ---- writers ----

void tN2kMsg::AddLE(uint64_t v, int width) {
  // A field that does not fit is dropped whole, never written in part.
  if (!Room(width)) return;
  // For example, 0x1234 at width 2 appends 0x34 and then 0x12.
  for (int i = 0; i < width; ++i) Data[DataLen++] = static_cast<uint8_t>(v >> (8 * i));
}

void tN2kMsg::AddByte(uint8_t v) { AddLE(v, 1); }
void tN2kMsg::Add2ByteUInt(uint16_t v) { AddLE(v, 2); }
// The cast keeps the two's complement bits, so -1 goes out as FF FF.
void tN2kMsg::Add2ByteInt(int16_t v) { AddLE(static_cast<uint16_t>(v), 2); }
// Only the low 24 bits are sent, so -2 goes out as FE FF FF.
void tN2kMsg::Add3ByteInt(int32_t v) { AddLE(static_cast<uint32_t>(v), 3); }
void tN2kMsg::Add4ByteUInt(uint32_t v) { AddLE(v, 4); }
void tN2kMsg::AddUInt64(uint64_t v) { AddLE(v, 8); }

void tN2kMsg::AddScaled(double v, double precision, double UndefVal, int width, uint64_t na) {
  // NaN has no integer form; it is as unknown as the NA marker itself.
  if (v == UndefVal || std::isnan(v)) {
    AddLE(na, width);
    return;
  }
  // A value an unsigned field cannot hold is unknown, not wrapped: a negative
  // speed would otherwise go out as a huge one. Signed fields keep wrapping,
  // as bearings of 0..2 pi in them are read back unsigned.
  const int64_t raw = RoundToInt64(v / precision);
  // na equals WidthMask only for the unsigned writers (0xFF, 0xFFFF, 0xFFFFFFFF); signed writers
  // pass 0x7F.. patterns and skip this check. For example, a 2-byte unsigned field with v -0.5 and
  // precision 0.01 gives raw -50, which is written as 0xFFFF.
  if (na == WidthMask(width) && (raw < 0 || raw > static_cast<int64_t>(na))) {
    AddLE(na, width);
    return;
  }
  // Signed fields wrap here: Add1ByteDouble(-1, 1) gives raw -1, which is sent as 0xFF.
  AddLE(static_cast<uint64_t>(raw) & WidthMask(width), width);
}

void tN2kMsg::Add1ByteUDouble(double v, double p, double u) { AddScaled(v, p, u, 1, 0xFF); }
void tN2kMsg::Add1ByteDouble(double v, double p, double u) { AddScaled(v, p, u, 1, 0x7F); }
void tN2kMsg::Add2ByteUDouble(double v, double p, double u) { AddScaled(v, p, u, 2, 0xFFFF); }
void tN2kMsg::Add2ByteDouble(double v, double p, double u) { AddScaled(v, p, u, 2, 0x7FFF); }
void tN2kMsg::Add3ByteDouble(double v, double p, double u) { AddScaled(v, p, u, 3, 0x7FFFFF); }
void tN2kMsg::Add4ByteUDouble(double v, double p, double u) { AddScaled(v, p, u, 4, 0xFFFFFFFF); }
void tN2kMsg::Add4ByteDouble(double v, double p, double u) { AddScaled(v, p, u, 4, 0x7FFFFFFF); }

void tN2kMsg::Add8ByteDouble(double v, double precision, double UndefVal) {
  if (v == UndefVal || std::isnan(v)) {
    AddLE(0x7FFFFFFFFFFFFFFFULL, 8);
    return;
  }
  // Dividing by 1e-16 would smear the last decimals, so the value is first
  // rounded to an integer of nanodegrees (a tenth of a millimetre; a position
  // from an RTK receiver keeps every digit it has) or of the field's own
  // step when that is coarser. Rounding (not truncation) keeps e.g. 0.000511,
  // whose product is 510.9999..., intact.
  const double scale = std::min(1e9, 1.0 / precision);
  // Worked example: precision 1e-16 and v 42.123456 give scale 1e9, a 42123456000 and b 1e7. The
  // product, 421234560000000000, equals v / 1e-16.
  const int64_t a = RoundToInt64(v * scale);
  const double b_real = 1.0 / (precision * scale);
  // A precision of 0 makes b_real infinite, so b becomes 0 and the field is written as zero.
  const int64_t b = std::isfinite(b_real) && std::fabs(b_real) < 9.2e18 ? RoundToInt64(b_real) : 0;
  // Unsigned product: wraps instead of overflowing for absurd inputs.
  AddLE(static_cast<uint64_t>(a) * static_cast<uint64_t>(b), 8);
}

void tN2kMsg::AddStr(const char* str, int len) {
  // A zero or negative len, or too little room, writes nothing at all.
  if (len <= 0 || !Room(len)) return;
  int i = 0;
  // Copying stops at a NUL byte; with a null str every byte is padding. For example, "AB" with len
  // 4 gives 41 42 FF FF.
  for (; str != nullptr && i < len && str[i] != '\0'; ++i) Data[DataLen + i] = static_cast<uint8_t>(str[i]);
  for (; i < len; ++i) Data[DataLen + i] = 0xFF;
  DataLen += len;
}

void tN2kMsg::AddVarStr(const char* str, int MaxLen, int Reserve) {
  // The length byte counts itself and the encoding byte, so 253 is its limit.
  int room = MaxDataLen - DataLen - 2 - Reserve;
  // A negative room writes not even the length byte. A room of exactly 0 still writes an empty
  // string (length byte 2).
  if (room < 0) return;
  int limit = MaxLen < room ? MaxLen : room;
  // With the cap at 253, len + 2 always fits the length byte.
  if (limit > 253) limit = 253;
  int len = 0;
  while (str != nullptr && len < limit && str[len] != '\0') ++len;
  AddByte(static_cast<uint8_t>(len + 2));
  AddByte(1);  // ASCII
  // These bytes need no Room check of their own, since len is at most room, which already excludes
  // the two header bytes and Reserve.
  for (int i = 0; i < len; ++i) Data[DataLen++] = static_cast<uint8_t>(str[i]);
}

// ---- readers ----

uint64_t tN2kMsg::GetLE(int Index, int width) const {
  uint64_t v = 0;
  // No bounds check is done here; every caller checks Has first.
  for (int i = 0; i < width; ++i) v |= static_cast<uint64_t>(Data[Index + i]) << (8 * i);
  return v;
}

uint8_t tN2kMsg::GetByte(int& Index) const {
  // When the message is exhausted, GetByte returns 0xFF and leaves Index unchanged.
  if (!Has(Index, 1)) return 0xFF;
  return Data[Index++];
}

uint16_t tN2kMsg::Get2ByteUInt(int& Index, uint16_t def) const {
  if (!Has(Index, 2)) return def;
  const uint64_t v = GetLE(Index, 2);
  Index += 2;
  return static_cast<uint16_t>(v);
}

int16_t tN2kMsg::Get2ByteInt(int& Index, int16_t def) const {
  if (!Has(Index, 2)) return def;
  const uint64_t v = GetLE(Index, 2);
  Index += 2;
  // The cast reinterprets the bits, so 0xFFFF reads as -1.
  return static_cast<int16_t>(v);
}

uint32_t tN2kMsg::Get3ByteUInt(int& Index, uint32_t def) const {
  if (!Has(Index, 3)) return def;
  const uint64_t v = GetLE(Index, 3);
  Index += 3;
  return static_cast<uint32_t>(v);
}

uint32_t tN2kMsg::Get4ByteUInt(int& Index, uint32_t def) const {
  if (!Has(Index, 4)) return def;
  const uint64_t v = GetLE(Index, 4);
  Index += 4;
  return static_cast<uint32_t>(v);
}

uint64_t tN2kMsg::GetUInt64(int& Index, uint64_t def) const {
  if (!Has(Index, 8)) return def;
  const uint64_t v = GetLE(Index, 8);
  Index += 8;
  return v;
}

double tN2kMsg::GetScaled(double precision, int& Index, double def, int width, uint64_t na, bool is_signed) const {
  if (!Has(Index, width)) return def;
  const uint64_t raw = GetLE(Index, width);
  Index += width;
  // The NA check runs on the raw bits, before any sign extension: a 1-byte signed 0x7F returns
  // def.
  if (raw == na) return def;
  if (!is_signed) return static_cast<double>(raw) * precision;
  const int shift = 64 - 8 * width;
  // Worked example: width 3 and raw 0xFFFFFE give shift 40, which yields -2. At width 8 the shift
  // is 0 and the bits are used as they are.
  const int64_t value = static_cast<int64_t>(raw << shift) >> shift;  // sign-extend
  return static_cast<double>(value) * precision;
}

double tN2kMsg::Get1ByteUDouble(double p, int& i, double d) const { return GetScaled(p, i, d, 1, 0xFF, false); }
double tN2kMsg::Get1ByteDouble(double p, int& i, double d) const { return GetScaled(p, i, d, 1, 0x7F, true); }
double tN2kMsg::Get2ByteUDouble(double p, int& i, double d) const { return GetScaled(p, i, d, 2, 0xFFFF, false); }
double tN2kMsg::Get2ByteDouble(double p, int& i, double d) const { return GetScaled(p, i, d, 2, 0x7FFF, true); }
double tN2kMsg::Get3ByteDouble(double p, int& i, double d) const { return GetScaled(p, i, d, 3, 0x7FFFFF, false); }
double tN2kMsg::Get3ByteSignedDouble(double p, int& i, double d) const {
  return GetScaled(p, i, d, 3, 0x7FFFFF, true);
}
double tN2kMsg::Get4ByteUDouble(double p, int& i, double d) const {
  return GetScaled(p, i, d, 4, 0xFFFFFFFF, false);
}
double tN2kMsg::Get4ByteDouble(double p, int& i, double d) const { return GetScaled(p, i, d, 4, 0x7FFFFFFF, true); }
double tN2kMsg::Get8ByteDouble(double p, int& i, double d) const {
  return GetScaled(p, i, d, 8, 0x7FFFFFFFFFFFFFFFULL, true);
}

bool tN2kMsg::GetStr(size_t StrBufSize, char* StrBuf, int Length, unsigned char nulChar, int& Index) const {
  const bool has_buffer = StrBuf != nullptr && StrBufSize > 0;
  // The buffer is zeroed before any check, so it is empty even when the call fails.
  if (has_buffer) std::memset(StrBuf, 0, StrBufSize);
  if (Length < 0 || !Has(Index, Length)) return false;
  if (has_buffer) {
    // One byte is held back for the terminator, so Length 16 into an 8-byte buffer copies at most
    // 7 characters.
    const size_t copy = static_cast<size_t>(Length) < StrBufSize - 1 ? static_cast<size_t>(Length) : StrBufSize - 1;
    for (size_t i = 0; i < copy; ++i) {
      const uint8_t c = Data[Index + static_cast<int>(i)];
      if (c == nulChar || c == 0) break;
      StrBuf[i] = static_cast<char>(c);
    }
  }
  // Index moves past the whole field even when the copy was cut short or ended early at nulChar.
  Index += Length;
  return true;
}

bool tN2kMsg::GetVarStr(size_t& StrBufSize, char* StrBuf, int& Index) const {
  const size_t buffer_size = StrBufSize;
  // StrBufSize is set to 0 up front, so every failure path reports 0.
  StrBufSize = 0;
  if (StrBuf != nullptr && buffer_size > 0) StrBuf[0] = '\0';
  // Both bytes are read before any check, so a failed call has already moved Index past whatever
  // header bytes were present. On a short message GetByte yields 0xFF, which fails the encoding
  // test.
  const uint8_t length = GetByte(Index);
  const uint8_t encoding = GetByte(Index);
  if (encoding != 1 || length < 2) return false;
  if (!GetStr(buffer_size, StrBuf, length - 2, 0xFF, Index)) return false;
  // This is the length on the wire, even when the buffer copy was shorter.
  StrBufSize = length - 2u;
  return true;
}

// "1234 : Pri:2 PGN:127250 Source:1 Dest:255 Len:8 Data:7,10,27,..."
void tN2kMsg::Print(N2kStream* stream, bool NoData) const {
  // A message with no PGN or an empty payload prints nothing.
  if (stream == nullptr || PGN == 0 || DataLen <= 0) return;
  stream->print(Now32());
  stream->print(" : Pri:");
  stream->print(Priority);
  stream->print(" PGN:");
  stream->print(PGN);
  stream->print(" Source:");
  stream->print(Source);
  stream->print(" Dest:");
  stream->print(Destination);
  stream->print(" Len:");
  stream->print(DataLen);
  if (!NoData) {
    stream->print(" Data:");
    // DataLen is clamped to MaxDataLen before the loop.
    const int n = DataLen < MaxDataLen ? DataLen : MaxDataLen;
    for (int i = 0; i < n; ++i) {
      if (i > 0) stream->print(",");
      // Bytes print in hex with no leading zero: 0x0A appears as "A".
      stream->print(Data[i], 16);
    }
  }
  stream->println();
}

// ---- raw buffer helpers ----

uint16_t GetBuf2ByteUInt(int& index, const unsigned char* buf) {
  // The caller must guarantee that two bytes exist at index; nothing is checked here.
  const uint16_t v = static_cast<uint16_t>(buf[index] | (buf[index + 1] << 8));
  index += 2;
  return v;
}

uint32_t GetBuf3ByteUInt(int& index, const unsigned char* buf) {
  const uint32_t v = static_cast<uint32_t>(buf[index]) | (static_cast<uint32_t>(buf[index + 1]) << 8) |
                     (static_cast<uint32_t>(buf[index + 2]) << 16);
  index += 3;
  return v;
}

uint32_t GetBuf4ByteUInt(int& index, const unsigned char* buf) {
  const uint32_t v = GetBuf3ByteUInt(index, buf);
  // GetBuf3ByteUInt has already advanced index by 3, so buf[index++] is the fourth and most
  // significant byte.
  return v | (static_cast<uint32_t>(buf[index++]) << 24);
}

// The low byte is written first, matching the readers above.
void Set2ByteUInt(uint16_t v, unsigned char* buf, int& index) {
  buf[index++] = static_cast<uint8_t>(v);
  buf[index++] = static_cast<uint8_t>(v >> 8);
}
