/*
 * Writes and reads the OneNet datagram in one fixed 2048-byte array. index is the cursor and len
 * is the high-water mark of valid bytes. Readers check bounds with Has and return a default
 * instead of failing. Each writer checks Room before it copies, and the multi-field builders check
 * the whole header's size first, so a header that does not fit leaves nothing half-written.
 * tOneNet_Message adds the parse state of a received datagram and one builder per extension
 * header, each putting out its header word through makeheader.
 */
#include "onenet/onenet_message.h"

#include <cstring>

#include "n2k/n2k_msg.h"

bool tMessageBuffer::Load(const uint8_t* bytes, int count) {
  Clear();
  // Clear comes first, so a rejected datagram leaves an empty buffer. A count of 0 loads an empty
  // message and may pass null bytes.
  if (count < 0 || count > max_message_size || (count > 0 && bytes == nullptr)) return false;
  if (count > 0) std::memcpy(buffer, bytes, count);
  len = count;
  return true;
}

// Has compares at against len - count, so a field reaching past the received data gives def rather
// than stale bytes left from an earlier, longer datagram.
uint8_t tMessageBuffer::GetByte(int at, uint8_t def) const { return Has(at, 1) ? buffer[at] : def; }

uint16_t tMessageBuffer::GetBE16(int at, uint16_t def) const {
  if (!Has(at, 2)) return def;
  // buffer[at] is promoted to int before the shift, so the high byte survives: bytes 0x12 0x34
  // give 0x1234.
  return static_cast<uint16_t>(buffer[at] << 8 | buffer[at + 1]);
}

uint32_t tMessageBuffer::GetBE32(int at, uint32_t def) const {
  if (!Has(at, 4)) return def;
  // Each byte is widened to uint32_t before shifting, so a top byte of 0x80 or more does not go
  // through a signed int shift.
  return uint32_t{buffer[at]} << 24 | uint32_t{buffer[at + 1]} << 16 | uint32_t{buffer[at + 2]} << 8 | buffer[at + 3];
}

bool tMessageBuffer::AddBytes(const uint8_t* bytes, int count) {
  if (!Room(count)) return false;
  if (count > 0) std::memcpy(buffer + index, bytes, count);
  index += count;
  // len only grows. A write inside data that is already valid, after index was moved back as
  // PrependFixedHeader does, keeps the longer length.
  if (len < index) len = index;
  return true;
}

bool tMessageBuffer::AddZeros(int count) {
  if (!Room(count)) return false;
  std::memset(buffer + index, 0, count);
  index += count;
  if (len < index) len = index;
  return true;
}

bool tMessageBuffer::AddBE16(uint16_t v) {
  const uint8_t bytes[2] = {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
  return AddBytes(bytes, 2);
}

bool tMessageBuffer::AddBE24(uint32_t v) {
  const uint8_t bytes[3] = {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
  return AddBytes(bytes, 3);
}

bool tMessageBuffer::AddBE32(uint32_t v) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                            static_cast<uint8_t>(v)};
  return AddBytes(bytes, 4);
}

void tOneNet_Message::Clear() {
  tMessageBuffer::Clear();
  dev = nullptr;
  received_multicast = false;
  header_optional = final_header = false;
  header_type = tOneNet_Extension_Header_enum::PGN;
  header_length = 0;
  received_message_sequence_number = 0;
  received_message_SPI = 0;
}

bool tOneNet_Message::AddFixedHeader(uint16_t sequence) {
  // Room is checked for all 8 bytes (magic 4, version 2, sequence 2) first, so the writes that
  // follow cannot stop partway.
  if (!Room(OneNet_Fixed_Header_Size)) return false;
  AddBytes(OneNet_Fixed_Header_Magic, sizeof(OneNet_Fixed_Header_Magic));
  AddBE16(1);  // version
  return AddBE16(sequence);
}

bool tOneNet_Message::PrependFixedHeader(uint16_t sequence) {
  // For example, a 16-byte PGN message moves to bytes 8..23, and index is set to 0 so
  // AddFixedHeader fills 0..7. Index and len are then both set to 24, so more can be appended. A
  // len above 2040 is refused with nothing changed.
  if (len < 0 || len > max_message_size - OneNet_Fixed_Header_Size) return false;
  std::memmove(buffer + OneNet_Fixed_Header_Size, buffer, len);
  const int built = len + OneNet_Fixed_Header_Size;
  index = 0;
  AddFixedHeader(sequence);
  index = len = built;
  return true;
}

bool tOneNet_Message::AddPGNHeader(uint32_t pgn, uint16_t sequence_count, uint8_t priority) {
  if (!Room(OneNet_PGN_Header_Size)) return false;
  AddBE32(makeheader(tOneNet_Extension_Header_enum::PGN, OneNet_PGN_Header_Size));
  AddBE32(pgn);
  // Bytes 8 and 9 are what peers send there; they are not read on receipt.
  AddByte(0x08);
  AddByte(0x35);
  AddBE16(sequence_count);
  AddByte(priority);
  // The total is 4 word + 4 PGN + 2 fixed bytes + 2 count + 1 priority + 3 zeros = 16, which is
  // OneNet_PGN_Header_Size.
  return AddZeros(3);
}

bool tOneNet_Message::AddPGN(const tN2kMsg& msg, uint16_t sequence_count) {
  // Header and data are sized together, so a PGN that does not fit writes nothing at all.
  if (msg.DataLen < 0 || msg.DataLen > tN2kMsg::MaxDataLen || !Room(OneNet_PGN_Header_Size + msg.DataLen)) {
    return false;
  }
  AddPGNHeader(msg.PGN, sequence_count, msg.Priority);
  return AddBytes(msg.Data, msg.DataLen);
}

bool tOneNet_Message::AddDTLSEncapsulation(bool from_server, uint32_t channel_spi) {
  if (!Room(OneNet_DTLS_Encapsulation_Size)) return false;
  AddBE32(makeheader(tOneNet_Extension_Header_enum::DTLS_Encapsulation, OneNet_DTLS_Encapsulation_Size));
  AddByte(from_server ? 0x80 : 0x00);
  // Only the low 24 bits of channel_spi go on the wire.
  return AddBE24(channel_spi);
}

bool tOneNet_Message::AddESPHeader(uint32_t spi, uint32_t sqn, const uint8_t (&tag)[OneNet_ESP_Tag_Size]) {
  if (!Room(OneNet_ESP_Header_Size)) return false;
  // The length field says 12, yet 4 + 4 + 4 + 16 = 28 bytes are written.
  AddBE32(makeheader(tOneNet_Extension_Header_enum::ESP, 12));
  AddBE32(spi);
  AddBE32(sqn);
  return AddBytes(tag, OneNet_ESP_Tag_Size);
}

bool tOneNet_Message::AddSARequest(const uint8_t (&group_address)[OneNet_IPv6_Address_Size]) {
  if (!Room(OneNet_SA_Request_Size)) return false;
  AddBE32(makeheader(tOneNet_Extension_Header_enum::Data_Security_SA_Request, 4));
  return AddBytes(group_address, OneNet_IPv6_Address_Size);
}

bool tOneNet_Message::AddSAParameters(const tOneNet_SA_Parameters& sa) {
  // With an SQN the header takes 4+16+4+4+32 = 60 bytes; without one it takes 56. The 8-length,
  // SPI-only form is never built here.
  const uint16_t length = sa.has_SQN ? 28 : 24;
  if (!sa.has_group || !Room(OneNet_SA_Parameters_Size(length))) return false;
  AddBE32(makeheader(tOneNet_Extension_Header_enum::Data_Security_SA_Parameters, length));
  AddBytes(sa.group_address, OneNet_IPv6_Address_Size);
  AddBE32(sa.SPI);
  if (sa.has_SQN) AddBE32(sa.SQN);
  return AddBytes(sa.group_key, OneNet_Group_Key_Size);
}
