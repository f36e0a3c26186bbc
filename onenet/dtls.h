#pragma once
// DTLS 1.2 unicast channels of OneNet. OpenSSL runs on memory BIOs: the
// gateway moves the records in and out of its one UDP socket itself, each
// datagram wrapped in "1NET" fixed header and a DTLS encapsulation header.
// Nothing here touches a socket: what is to be sent goes to a callback.
//
// Datagram with DTLS records:
//   0  8  fixed header: "1NET", 0x00 0x01, the channel's send sequence number
//   8  4  header word 0x40800008 (DTLS encapsulation, length 8, final)
//  12  1  role: 0x80 from a server channel, 0x00 from a client channel
//  13  3  channel SPI
//  16  n  whole DTLS records
// In the open state a datagram is the fixed header and the OneNet message.

#include <openssl/ssl.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "onenet/onenet_keys.h"

constexpr size_t DEFAULT_BUF_SIZE = 2048;  // DTLS output moved per datagram
constexpr size_t DEFAULT_COOKIE_LENGTH = 32;
constexpr size_t DTLS_Prefix_Size = 16;
constexpr uint32_t DTLS_Encapsulation_Header_Word = 0x40800008;
constexpr const char* OneNet_DTLS_Ciphers = "PSK-AES256-GCM-SHA384";
constexpr const char* OneNet_PSK_Identity = "pvbcso-qimwwm-pwx";
// Largest datagram a channel sends: one application record of a full
// 2048-byte OneNet message with its record header, explicit nonce and tag.
constexpr size_t DTLS_Max_Datagram = DTLS_Prefix_Size + DEFAULT_BUF_SIZE + 64;

// Hands one datagram to the network (the gateway sends it to the channel's peer).
using tDatagramSender = std::function<void(const uint8_t* data, size_t len)>;

// Writes the 16-byte prefix of a datagram with DTLS records.
void BuildDTLSPrefix(uint8_t* out, uint16_t sequence, bool from_server, uint32_t spi);

// The SSL extra-data index holding each SSL object's random 32-byte cookie.
int DTLSCookieIndex();

class tDTLS_channel {
 public:
  // The channel keeps a reference to the keys: the PSK is read at handshake time.
  explicit tDTLS_channel(const tOneNet_Keys& keys);
  ~tDTLS_channel();
  tDTLS_channel(const tDTLS_channel&) = delete;
  tDTLS_channel& operator=(const tDTLS_channel&) = delete;

  // (Re)build BIOs, context and SSL object; the channel starts not ready.
  // `number` (0 or 1) names the channel in console lines.
  bool initialize_as_client(int number);
  bool initialize_as_server(int number);
  // Free the SSL object and context; the channel is then not initialized.
  void Clear();

  bool Initialized() const { return ssl_ != nullptr; }
  bool HandshakeFinished() const;
  // False for a channel set up and not yet stepped.
  bool HandshakeStarted() const;
  // Runs the handshake as far as the received records allow: 1 finished,
  // 0 waiting for the peer, -1 failed.
  int StepHandshake();

  // When output is pending, sends one datagram of whole records (at most one
  // application record). True when a datagram was sent.
  bool CheckChannel(const tDatagramSender& send);
  // Records of one received datagram (after the prefix): the decrypted
  // OneNet message goes to dest; its length, 0 when there is none, -1 when
  // DTLS failed.
  int DecryptReceivedMessage(const uint8_t* records, size_t len, int sequence, int spi, uint8_t* dest,
                             size_t dest_size);
  // Encrypts one OneNet message and sends it: 0, or -1 on failure (the channel
  // is then not ready).
  int SendDTLS(const uint8_t* message, size_t len, const tDatagramSender& send);
  // Sends the close alert; the channel is not ready afterwards.
  void Shutdown(const tDatagramSender& send);
  // Shuts a ready channel down and sets it up again in its role, for a new
  // handshake.
  void Disconnect(const tDatagramSender& send);
  // Sets the channel up again in its role; a finished handshake is forgotten.
  void Restart() {
    if (role_for_sent_messages) {
      initialize_as_server(number_);
    } else {
      initialize_as_client(number_);
    }
  }
  // Retransmits the last handshake flight when its timer ran out: with memory
  // BIOs nothing else notices a flight the network lost.
  void HandleTimeout();

  bool is_ready = false;
  bool role_for_sent_messages = false;  // server channel: sent role byte 0x80
  int dtls_message_sequence_number_RECV = 0;
  int dtls_spi_RECV = 0;
  uint16_t dtls_message_sequence_number_SEND = 0;
  uint32_t dtls_spi_SEND = 0;  // 24 bits

 private:
  struct tSSLFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
    void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
  };
  bool Initialize(bool server, int number);

  const tOneNet_Keys& keys_;
  std::unique_ptr<SSL_CTX, tSSLFree> ctx_;
  std::unique_ptr<SSL, tSSLFree> ssl_;
  BIO* rbio_ = nullptr;  // owned by ssl_
  BIO* wbio_ = nullptr;  // owned by ssl_
  int number_ = 0;
  uint8_t out_[DTLS_Max_Datagram];
};

// The channel to send on: channel0 when ready, else channel1 when ready, else none.
tDTLS_channel* GetReadyChannel(tDTLS_channel* channel0, tDTLS_channel* channel1);

// One unicast datagram from a peer with its two channels (channel0: this side
// is the DTLS client; channel1: the server; either may be missing). The OneNet
// message goes to dest: its length, 0 when there is none, -1 when DTLS failed.
// Handshake replies leave through `send`.
int ProcessReceivedMessage(tDTLS_channel* channel0, tDTLS_channel* channel1, const uint8_t* datagram, size_t len,
                           bool open, uint8_t* dest, size_t dest_size, const tDatagramSender& send);
