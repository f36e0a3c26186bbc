/*
 * Walks the extension headers of a received OneNet datagram: it reads each 4-byte header word and
 * dispatches on its type. Field bytes are confirmed through Skip, which also advances msg.index,
 * and a false return ends Run's loop. Headers carrying content for the gateway become handler
 * calls: PGNs, keep-alive and SA requests, SA parameters and ESP blocks. After an ESP block
 * decrypts, the plaintext replaces the buffer and the walk restarts at index 0 as authenticated
 * group content. Until then, with only_authenticated set, other known headers are stepped over.
 */
#include "onenet/header_walk.h"

#include <cstring>
#include <string>

#include "core/console.h"
#include "n2k/n2k_msg.h"

namespace {

using tEH = tOneNet_Extension_Header_enum;

// PGNs are 17-bit; OnPGN ignores 0 and anything above this.
constexpr uint32_t Highest_PGN = 0x1FFFF;

// The 14-bit type is cast to the enum, so values outside it match no case and give false.
bool IsKnown(tEH type) {
  switch (type) {
    case tEH::PGN:
    case tEH::DTLS_Encapsulation:
    case tEH::DTLS_Session_Keep_Alive:
    case tEH::DTLS_Session_Keep_Alive_Request:
    case tEH::ESP:
    case tEH::Data_Security_SA_Request:
    case tEH::Data_Security_SA_Parameters:
    case tEH::Proprietary:
      return true;
  }
  return false;
}

void BadLength() { PrintLine("OneNet: Bad OneNet header length"); }

}  // namespace

bool tOneNet_Header_Walk::Skip(int count) {
  if (!msg_.Has(msg_.index, count)) {
    BadLength();
    return false;
  }
  msg_.index += count;
  return true;
}

// For the headers whose extent only the length field tells. A length below
// the header word itself would step backwards and loop for ever.
bool tOneNet_Header_Walk::SkipByLength() {
  // Worked: length 12 skips 8 bytes, because the length counts the header word itself.
  if (msg_.header_length < OneNet_Header_Word_Size) {
    PrintLine("OneNet: Extension header length " + std::to_string(msg_.header_length) + " below 4 - datagram rejected");
    return false;
  }
  return Skip(msg_.header_length - OneNet_Header_Word_Size);
}

bool tOneNet_Header_Walk::NextHeader() {
  tOneNet_Message& m = msg_;
  // An out-of-range index or len would send the offsets below outside the buffer, so it stops the
  // walk first.
  if (m.index < 0 || m.index > max_message_size || m.len < 0 || m.len > max_message_size) {
    PrintLine("NextHeader:  Invalid message len " + std::to_string(m.len) + " index " + std::to_string(m.index));
    return false;
  }
  // Fewer than four bytes left stops the walk without a console line.
  if (!m.Has(m.index, OneNet_Header_Word_Size)) return false;
  // A fixed header is recognised only at index 0 when the magic matches. It needs room for one
  // header word after it. Its sequence at offset 6 is kept for the ESP AAD.
  if (m.index == 0 && std::memcmp(m.buffer, OneNet_Fixed_Header_Magic, sizeof(OneNet_Fixed_Header_Magic)) == 0) {
    if (!m.Has(0, OneNet_Fixed_Header_Size + OneNet_Header_Word_Size)) return false;
    std::memcpy(m.received_onenet_fixed_header, m.buffer, OneNet_Fixed_Header_Size);
    m.received_message_sequence_number = m.GetBE16(6);
    m.index = OneNet_Fixed_Header_Size;
  }
  const int word_at = m.index;
  // Bit 31 is optional, bit 30 is final, bits 29 to 16 are the type, and the low 16 bits are the
  // length; 0x8005000C reads as optional, type 5, length 12.
  const uint32_t word = m.GetBE32(word_at);
  m.header_optional = (word & 0x80000000u) != 0;
  m.final_header = (word & 0x40000000u) != 0;
  m.header_type = static_cast<tEH>((word >> 16) & 0x3FFF);
  m.header_length = static_cast<uint16_t>(word);
  m.index += OneNet_Header_Word_Size;
  if (m.len - word_at + OneNet_Header_Word_Size < m.header_length) {
    BadLength();
    return false;
  }

  const tEH type = m.header_type;
  // An unknown mandatory header ends the walk; an unknown optional one is stepped over by its
  // length.
  if (!IsKnown(type)) {
    PrintLine("OneNet: ERROR  Bad extension header type - optional=" + std::to_string(m.header_optional ? 1 : 0) +
              "  length=" + std::to_string(m.header_length));
    return m.header_optional && SkipByLength();
  }
  // Before an ESP block has opened, known headers are passed over by size so that a later ESP
  // header is still reached. A PGN stops the walk, because its data runs to the datagram's end.
  if (!authenticated_ && type != tEH::ESP) {
    PrintLine("OneNet: Unauthenticated multicast header type " + std::to_string(static_cast<int>(type)) + " dropped");
    switch (type) {
      case tEH::PGN:  // its data runs to the end
        return false;
      case tEH::DTLS_Encapsulation:
        return Skip(OneNet_DTLS_Encapsulation_Size - OneNet_Header_Word_Size);
      case tEH::Data_Security_SA_Request:
        return Skip(OneNet_SA_Request_Size - OneNet_Header_Word_Size);
      case tEH::Data_Security_SA_Parameters:
        // SA parameters shorter than 8 stop the walk, as in OnSAParameters.
        return m.header_length >= 8 && Skip(OneNet_SA_Parameters_Size(m.header_length) - OneNet_Header_Word_Size);
      case tEH::Proprietary:
        return SkipByLength();
      default:  // keep-alives: the word alone
        return true;
    }
  }

  switch (type) {
    case tEH::PGN:
      return OnPGN();
    case tEH::DTLS_Encapsulation:
      PrintLine("Processing OneNet DTLS Encapsulation Header");
      return Skip(OneNet_DTLS_Encapsulation_Size - OneNet_Header_Word_Size);
    case tEH::DTLS_Session_Keep_Alive:
      return true;
    case tEH::DTLS_Session_Keep_Alive_Request:
      handler_.OnKeepAliveRequest();
      return true;
    case tEH::ESP:
      return OnESP();
    case tEH::Data_Security_SA_Request:
      PrintLine("OneNet: Processing OneNet Data Security SA Request");
      if (!Skip(OneNet_SA_Request_Size - OneNet_Header_Word_Size)) return false;
      // The request's bytes are always consumed, so the walk goes on either way.
      if (m.received_multicast) {
        PrintLine("OneNet: Data security SA request received Multicast - discarded");
      } else {
        handler_.OnSARequest();
      }
      return true;
    case tEH::Data_Security_SA_Parameters:
      return OnSAParameters();
    case tEH::Proprietary:
      PrintLine("Processing OneNet Proprietary Message (NO ACTION)");
      return SkipByLength();
  }
  // Not reached for the types IsKnown accepts, because each case returns.
  return false;
}

bool tOneNet_Header_Walk::OnPGN() {
  tOneNet_Message& m = msg_;
  // A PGN header of the wrong length is stepped over by its length, and the walk continues.
  if (m.header_length != OneNet_PGN_Header_Size) {
    PrintLine("OneNet: Bad PGN header length");
    return SkipByLength();
  }
  const int at = m.index;
  if (!Skip(OneNet_PGN_Header_Size - OneNet_Header_Word_Size)) return false;
  const uint32_t pgn = m.GetBE32(at);
  const int data_len = m.len - m.index;
  if (pgn == 0 || pgn > Highest_PGN) {
    PrintLine("OneNet: PGN " + std::to_string(pgn) + " out of range - ignored");
  } else if (data_len < 1 || data_len > tN2kMsg::MaxDataLen) {
    PrintLine("OneNet: PGN " + std::to_string(pgn) + " with " + std::to_string(data_len) + " data bytes ignored");
  } else {
    tN2kMsg msg;
    // The byte 8 past the header word goes in as Init's first argument. The last argument is 0xFF
    // for group datagrams, otherwise the gateway's address.
    msg.Init(m.GetByte(at + 8), pgn, handler_.PeerSourceAddress(), m.received_multicast ? 0xFF : OneNet_Gateway_Source);
    std::memcpy(msg.Data, m.buffer + m.index, data_len);
    msg.DataLen = data_len;
    handler_.OnPGN(msg);
  }
  m.index = m.len;  // the data runs to the end: a PGN header is the last
  // Always false: nothing follows a PGN's data.
  return false;
}

bool tOneNet_Header_Walk::OnESP() {
  tOneNet_Message& m = msg_;
  const int at = m.index;
  if (!Skip(OneNet_ESP_Header_Size - OneNet_Header_Word_Size)) return false;
  // The tag follows SPI and SQN; the ciphertext runs to the end of the datagram.
  tOneNet_ESP_Block block{.SPI = m.GetBE32(at),
                          .SQN = m.GetBE32(at + 4),
                          .tag = m.buffer + at + 8,
                          .data = m.buffer + m.index,
                          .data_len = m.len - m.index,
                          .fixed_header_sequence = m.received_message_sequence_number};
  // The SPI is recorded even when the block then fails.
  m.received_message_SPI = block.SPI;
  switch (handler_.OnESP(block)) {
    case tOneNet_ESP_Result::sa_not_valid:
      PrintLine("OneNet: ESP SA not valid");
      return false;
    case tOneNet_ESP_Result::decrypt_failed:
      PrintLine("OneNet: Unable to decrypt ESP block");
      return false;
    case tOneNet_ESP_Result::replayed:
      PrintLine("OneNet: ESP block replayed - dropped");
      return false;
    case tOneNet_ESP_Result::decrypted:
      break;
  }
  // The plaintext is a OneNet message of its own, from the group and authenticated.
  std::memmove(m.buffer, block.data, block.data_len);
  m.len = block.data_len;
  m.index = 0;
  m.received_multicast = true;
  authenticated_ = true;
  return true;
}

// Length 8 carries only the SPI. Above 8, the group address comes before the SPI and the key after
// it. Above 24, an SQN sits between SPI and key. All fields are read from the saved start only
// after Skip has confirmed them.
bool tOneNet_Header_Walk::OnSAParameters() {
  tOneNet_Message& m = msg_;
  PrintLine("Processing OneNet Data Security SA Parameters");
  if (m.header_length < 8) {
    PrintLine("OneNet: Bad SA parameters header length " + std::to_string(m.header_length));
    return false;
  }
  int at = m.index;
  if (!Skip(OneNet_SA_Parameters_Size(m.header_length) - OneNet_Header_Word_Size)) return false;
  tOneNet_SA_Parameters sa;
  sa.has_group = m.header_length > 8;
  sa.has_SQN = m.header_length > 24;
  if (sa.has_group) {
    std::memcpy(sa.group_address, m.buffer + at, OneNet_IPv6_Address_Size);
    at += OneNet_IPv6_Address_Size;
  }
  sa.SPI = m.GetBE32(at);
  at += 4;
  if (sa.has_SQN) {
    sa.SQN = m.GetBE32(at);
    at += 4;
  }
  if (sa.has_group) std::memcpy(sa.group_key, m.buffer + at, OneNet_Group_Key_Size);
  handler_.OnSAParameters(sa);
  return true;
}
