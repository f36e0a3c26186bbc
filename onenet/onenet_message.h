#pragma once
// The OneNet datagram: an optional 8-byte fixed header ("1NET", version 1,
// sequence number) and extension headers, each a 32-bit word (optional bit,
// final bit, 14-bit type, 16-bit length) and its fields. Big-endian on the
// wire. The message buffer builds and reads it in place: nothing allocates.

#include <cstdint>

class tN2kMsg;
class tAttachedDevice;  // a OneNet peer, owned by the gateway

constexpr int max_message_size = 2048;

enum class tOneNet_Extension_Header_enum : uint16_t {
  PGN = 0,
  DTLS_Encapsulation = 128,
  DTLS_Session_Keep_Alive = 129,
  DTLS_Session_Keep_Alive_Request = 130,
  ESP = 136,
  Data_Security_SA_Request = 137,
  Data_Security_SA_Parameters = 138,
  Proprietary = 16363,
};

// Every header the gateway builds is final and not optional.
constexpr uint32_t makeheader(tOneNet_Extension_Header_enum htype, uint16_t hlen) {
  return 0x40000000u | (static_cast<uint32_t>(htype) << 16) | hlen;
}

constexpr uint8_t OneNet_Fixed_Header_Magic[4] = {'1', 'N', 'E', 'T'};
constexpr int OneNet_Fixed_Header_Size = 8;
constexpr int OneNet_Header_Word_Size = 4;

// Bytes each header takes on the wire, header word included. The length
// fields of ESP, SA request and SA parameters do not cover all of these, so
// a reader advances by these sizes, not by the field.
constexpr int OneNet_PGN_Header_Size = 16;         // then the PGN data to the end
constexpr int OneNet_DTLS_Encapsulation_Size = 8;  // then the DTLS records to the end
constexpr int OneNet_Keep_Alive_Size = 4;
constexpr int OneNet_ESP_Tag_Size = 16;
constexpr int OneNet_ESP_Header_Size = 4 + 4 + 4 + OneNet_ESP_Tag_Size;  // then the ciphertext to the end
constexpr int OneNet_IPv6_Address_Size = 16;
constexpr int OneNet_SA_Request_Size = 4 + OneNet_IPv6_Address_Size;
constexpr int OneNet_Group_Key_Size = 32;

constexpr uint32_t OneNet_Keep_Alive_Word = makeheader(tOneNet_Extension_Header_enum::DTLS_Session_Keep_Alive, 4);
constexpr uint32_t OneNet_Keep_Alive_Request_Word =
    makeheader(tOneNet_Extension_Header_enum::DTLS_Session_Keep_Alive_Request, 4);

// A group security association as the SA parameters header carries it.
// Length field 8: the SPI alone. 24: group address, SPI, key. 28: group
// address, SPI, SQN, key.
struct tOneNet_SA_Parameters {
  bool has_group = false;  // group address and key present
  uint8_t group_address[OneNet_IPv6_Address_Size] = {};
  uint32_t SPI = 0;
  bool has_SQN = false;
  uint32_t SQN = 0;
  uint8_t group_key[OneNet_Group_Key_Size] = {};
};

// Bytes an SA parameters header with this length field takes on the wire.
constexpr int OneNet_SA_Parameters_Size(uint16_t length_field) {
  return 4 + (length_field > 8 ? OneNet_IPv6_Address_Size : 0) + 4 + (length_field > 24 ? 4 : 0) +
         (length_field > 8 ? OneNet_Group_Key_Size : 0);
}

class tMessageBuffer {
 public:
  uint8_t buffer[max_message_size] = {};
  int len = 0;    // valid bytes
  int index = 0;  // read position while parsing, write position while building

  void Clear() { len = index = 0; }
  // Takes a received datagram; false (and an empty buffer) when it does not fit.
  bool Load(const uint8_t* bytes, int count);

  // True when count bytes from `at` lie inside the valid data.
  bool Has(int at, int count) const { return at >= 0 && count >= 0 && len <= max_message_size && at <= len - count; }
  // Readers give def when the field is not inside the valid data.
  uint8_t GetByte(int at, uint8_t def = 0) const;
  uint16_t GetBE16(int at, uint16_t def = 0) const;
  uint32_t GetBE32(int at, uint32_t def = 0) const;

  // Writers append at index; a field that does not fit is not written and
  // gives false.
  bool AddByte(uint8_t v) { return AddBytes(&v, 1); }
  bool AddBE16(uint16_t v);
  bool AddBE24(uint32_t v);
  bool AddBE32(uint32_t v);
  bool AddBytes(const uint8_t* bytes, int count);
  bool AddZeros(int count);
  // True when count more bytes can be written at index.
  bool Room(int count) const { return count >= 0 && index >= 0 && index <= max_message_size - count; }
};

class tOneNet_Message : public tMessageBuffer {
 public:
  tAttachedDevice* dev = nullptr;   // peer it came from or goes to; none: the group
  bool received_multicast = false;  // the content came from the group (clear or out of an ESP block)
  // The header being parsed.
  bool header_optional = false;
  bool final_header = false;
  tOneNet_Extension_Header_enum header_type = tOneNet_Extension_Header_enum::PGN;
  uint16_t header_length = 0;
  // From the received fixed header and ESP block.
  uint16_t received_message_sequence_number = 0;
  uint32_t received_message_SPI = 0;
  uint8_t received_onenet_fixed_header[OneNet_Fixed_Header_Size] = {};

  void Clear();

  // ---- builders: each appends one piece and gives false when it does not fit ----
  bool AddFixedHeader(uint16_t sequence);
  // Puts the fixed header in front of what was built so far.
  bool PrependFixedHeader(uint16_t sequence);
  // PGN header and the message data. sequence_count is the sent-PGN tracker's
  // count for this PGN from this source.
  bool AddPGN(const tN2kMsg& msg, uint16_t sequence_count);
  bool AddPGNHeader(uint32_t pgn, uint16_t sequence_count, uint8_t priority);
  // role 0x80 from the server side of a DTLS channel, 0x00 from the client side.
  bool AddDTLSEncapsulation(bool from_server, uint32_t channel_spi);
  bool AddKeepAlive() { return AddBE32(OneNet_Keep_Alive_Word); }
  bool AddKeepAliveRequest() { return AddBE32(OneNet_Keep_Alive_Request_Word); }
  bool AddESPHeader(uint32_t spi, uint32_t sqn, const uint8_t (&tag)[OneNet_ESP_Tag_Size]);
  bool AddSARequest(const uint8_t (&group_address)[OneNet_IPv6_Address_Size]);
  // Length 28 with an SQN, else 24; needs has_group.
  bool AddSAParameters(const tOneNet_SA_Parameters& sa);

  // The answer to a keep-alive request: the keep-alive header alone.
  void BuildKeepAlive() {
    Clear();
    AddKeepAlive();
  }
};
