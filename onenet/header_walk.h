#pragma once
// The walk over the extension headers of one received OneNet datagram: every
// receive path (unicast, clear multicast, ESP multicast) uses it. It checks
// each header against the bytes there are before reading it and leaves what
// a header means for the peer to the gateway, through tOneNet_Header_Handler.
// Malformed input stops the walk with a console line; headers already
// handled keep their effect.

#include <cstdint>

#include "onenet/onenet_message.h"

class tN2kMsg;

// Pseudo source address of a sender that is no known peer.
constexpr uint8_t OneNet_Unknown_Source = 253;
// What the gateway is to the secondary side: PGNs from a peer are addressed to it.
constexpr uint8_t OneNet_Gateway_Source = 1;

// An ESP block as received; the handler decrypts `data` in place.
struct tOneNet_ESP_Block {
  uint32_t SPI;
  uint32_t SQN;
  const uint8_t* tag;  // OneNet_ESP_Tag_Size bytes
  uint8_t* data;       // data_len bytes of ciphertext, replaced by the plaintext
  int data_len;
  uint16_t fixed_header_sequence;  // of the datagram, for the AAD
};

enum class tOneNet_ESP_Result { decrypted, sa_not_valid, decrypt_failed, replayed };

// What the gateway does with the headers of a datagram from one sender.
class tOneNet_Header_Handler {
 public:
  virtual ~tOneNet_Header_Handler() = default;
  // The sender's pseudo source address, or OneNet_Unknown_Source.
  virtual uint8_t PeerSourceAddress() const = 0;
  // A PGN for the secondary node's parsed-message hook. For 60928 the peer's
  // NAME is the message's 8 data bytes (tN2kMsg::GetUInt64).
  virtual void OnPGN(const tN2kMsg& msg) = 0;
  // Answer the sender with tOneNet_Message::BuildKeepAlive's message.
  virtual void OnKeepAliveRequest() = 0;
  // Decrypt block.data in place with the sender's group SA (the plaintext
  // has the ciphertext's length). The walk prints the failure lines.
  virtual tOneNet_ESP_Result OnESP(tOneNet_ESP_Block& block) = 0;
  // Answer the sender with the current group SA. Only for unicast content:
  // the walk discards multicast requests.
  virtual void OnSARequest() = 0;
  virtual void OnSAParameters(const tOneNet_SA_Parameters& sa) = 0;
};

class tOneNet_Header_Walk {
 public:
  // The caller sets msg.received_multicast for datagrams from the group, and
  // only_authenticated for those from a sender with a valid group SA: then
  // nothing but an ESP block is acted on until one has decrypted.
  tOneNet_Header_Walk(tOneNet_Message& msg, tOneNet_Header_Handler& handler, bool only_authenticated)
      : msg_(msg), handler_(handler), authenticated_(!only_authenticated) {}

  // Parses the header at msg.index and acts on it; true while parsing may go on.
  bool NextHeader();
  void Run() {
    while (NextHeader()) {
    }
  }

 private:
  // Moves index past `count` field bytes; false when they are not all there.
  bool Skip(int count);
  bool SkipByLength();
  bool OnPGN();
  bool OnESP();
  bool OnSAParameters();

  tOneNet_Message& msg_;
  tOneNet_Header_Handler& handler_;
  bool authenticated_;
};
