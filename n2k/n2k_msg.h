#pragma once
// tN2kMsg: one NMEA 2000 message as every layer of the gateway sees it, with
// the little-endian field codec all PGN layouts are written in.
//
// Writers append at DataLen and never pass MaxDataLen: a field that does not
// fit is dropped whole. Readers take Index by reference, advance it past what
// they read, and return their default (the field's "not available" value)
// without moving Index when the message is too short. Nothing here allocates.

#include <cstddef>
#include <cstdint>

#include "n2k/n2k_stream.h"

// "Not available" markers. N2kDoubleNA is the unknown physical value
// everywhere in the gateway; the integer ones are the wire patterns.
constexpr double N2kDoubleNA = -1e9;
constexpr uint8_t N2kUInt8NA = 0xFF;
constexpr int8_t N2kInt8NA = 0x7F;
constexpr uint16_t N2kUInt16NA = 0xFFFF;
constexpr int16_t N2kInt16NA = 0x7FFF;
constexpr uint32_t N2kUInt32NA = 0xFFFFFFFF;
constexpr int32_t N2kInt32NA = 0x7FFFFFFF;

constexpr bool N2kIsNA(double v) { return v == N2kDoubleNA; }
constexpr bool N2kIsNA(int v) { return v == N2kInt32NA; }
constexpr bool N2kIsNA(unsigned char v) { return v == N2kUInt8NA; }
constexpr bool N2kIsNA(unsigned short v) { return v == N2kUInt16NA; }
constexpr bool N2kIsNA(signed char v) { return v == N2kInt8NA; }
constexpr bool N2kIsNA(short v) { return v == N2kInt16NA; }
constexpr bool N2kIsNA(unsigned int v) { return v == N2kUInt32NA; }

class tN2kMsg {
 public:
  static constexpr int MaxDataLen = 223;  // the fast-packet maximum

  uint8_t Priority;
  uint32_t PGN;  // 0: no message
  uint8_t Source;
  uint8_t Destination;  // 255: broadcast
  int DataLen;
  uint8_t Data[MaxDataLen];
  uint32_t MsgTime;  // millis() when built or received
  bool TPMessage;    // carried by the ISO transport protocol, not fast packet

  // Callers that do not care about the source pass 15.
  explicit tN2kMsg(uint8_t Source = 15);

  void Init(uint8_t Priority, uint32_t PGN, uint8_t Source, uint8_t Destination = 0xFF);
  // Starts a new payload for PGN; priority and destination stay as they are.
  void SetPGN(uint32_t PGN);
  void Clear();

  bool IsValid() const { return PGN != 0 && DataLen > 0; }
  bool IsTPMessage() const { return TPMessage; }
  void SetIsTPMessage(bool tp) { TPMessage = tp; }
  // True when the message is meant for `address` (addressed to it or broadcast).
  bool CheckDestination(uint8_t address) const { return Destination == address || Destination == 0xFF; }
  void ForceSource(uint8_t address) { Source = address; }

  // ---- writers ----
  void AddByte(uint8_t v);
  void Add2ByteUInt(uint16_t v);
  void Add2ByteInt(int16_t v);
  void Add3ByteInt(int32_t v);  // low 24 bits
  void Add4ByteUInt(uint32_t v);
  void AddUInt64(uint64_t v);

  // Scaled values: round(v / precision), half away from zero, cut to the
  // field width; v == UndefVal writes the field's NA pattern.
  void Add1ByteUDouble(double v, double precision, double UndefVal = N2kDoubleNA);
  void Add1ByteDouble(double v, double precision, double UndefVal = N2kDoubleNA);
  void Add2ByteUDouble(double v, double precision, double UndefVal = N2kDoubleNA);
  void Add2ByteDouble(double v, double precision, double UndefVal = N2kDoubleNA);
  void Add3ByteDouble(double v, double precision, double UndefVal = N2kDoubleNA);
  void Add4ByteUDouble(double v, double precision, double UndefVal = N2kDoubleNA);
  void Add4ByteDouble(double v, double precision, double UndefVal = N2kDoubleNA);
  // Latitude/longitude style: the value is taken to six decimals and then
  // multiplied up, so a position typed as 42.123456 arrives as exactly that.
  void Add8ByteDouble(double v, double precision, double UndefVal = N2kDoubleNA);

  // Fixed-length text of exactly len bytes, padded with 0xFF.
  void AddStr(const char* str, int len);
  // Variable-length ASCII text: length byte (text + 2), encoding byte 1, text.
  // The text is cut to MaxLen characters and to what the payload still holds
  // after reserving `Reserve` bytes for fields that follow.
  void AddVarStr(const char* str, int MaxLen, int Reserve = 0);

  // ---- readers ----
  uint8_t GetByte(int& Index) const;
  uint16_t Get2ByteUInt(int& Index, uint16_t def = N2kUInt16NA) const;
  int16_t Get2ByteInt(int& Index, int16_t def = N2kInt16NA) const;
  uint32_t Get3ByteUInt(int& Index, uint32_t def = 0xFFFFFF) const;
  uint32_t Get4ByteUInt(int& Index, uint32_t def = N2kUInt32NA) const;
  uint64_t GetUInt64(int& Index, uint64_t def = 0xFFFFFFFFFFFFFFFFULL) const;

  double Get1ByteUDouble(double precision, int& Index, double def = N2kDoubleNA) const;
  double Get1ByteDouble(double precision, int& Index, double def = N2kDoubleNA) const;
  double Get2ByteUDouble(double precision, int& Index, double def = N2kDoubleNA) const;
  double Get2ByteDouble(double precision, int& Index, double def = N2kDoubleNA) const;
  // Unsigned 24 bits, as the unsigned fields (extended temperature) need.
  double Get3ByteDouble(double precision, int& Index, double def = N2kDoubleNA) const;
  // Signed 24 bits for the s24 fields (DC current, Maretron flow and volume),
  // which would otherwise turn -1 A into 167771 A.
  double Get3ByteSignedDouble(double precision, int& Index, double def = N2kDoubleNA) const;
  double Get4ByteUDouble(double precision, int& Index, double def = N2kDoubleNA) const;
  double Get4ByteDouble(double precision, int& Index, double def = N2kDoubleNA) const;
  double Get8ByteDouble(double precision, int& Index, double def = N2kDoubleNA) const;

  // Fixed-length text field of Length bytes into StrBuf (StrBufSize bytes,
  // always NUL-terminated and zero-filled). nulChar or 0 ends the text.
  // Without a buffer the field is only skipped. False, with an empty buffer
  // and Index unchanged, when fewer than Length bytes remain.
  bool GetStr(size_t StrBufSize, char* StrBuf, int Length, unsigned char nulChar, int& Index) const;
  // Variable-length ASCII text. On success StrBufSize becomes the text length
  // on the wire (which may exceed the buffer: the copy is cut, the count is
  // not). Any encoding but ASCII, or a length that does not fit the payload,
  // gives false and StrBufSize 0.
  bool GetVarStr(size_t& StrBufSize, char* StrBuf, int& Index) const;

  // One text line for logs and debugging (see the .cpp for its shape).
  void Print(N2kStream* stream, bool NoData = false) const;
  // The Actisense binary frame (actisense.cpp).
  void SendInActisenseFormat(N2kStream* stream) const;

 private:
  bool Room(int width) const { return DataLen >= 0 && DataLen + width <= MaxDataLen; }
  bool Has(int Index, int width) const { return Index >= 0 && Index + width <= DataLen; }
  void AddLE(uint64_t v, int width);
  uint64_t GetLE(int Index, int width) const;
  void AddScaled(double v, double precision, double UndefVal, int width, uint64_t na);
  double GetScaled(double precision, int& Index, double def, int width, uint64_t na, bool is_signed) const;
};

// Raw little-endian buffer helpers for code that works on frames rather than
// messages; the caller guarantees the bytes are there.
uint16_t GetBuf2ByteUInt(int& index, const unsigned char* buf);
uint32_t GetBuf3ByteUInt(int& index, const unsigned char* buf);
uint32_t GetBuf4ByteUInt(int& index, const unsigned char* buf);
void Set2ByteUInt(uint16_t v, unsigned char* buf, int& index);
