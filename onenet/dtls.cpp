#include "onenet/dtls.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "core/console.h"

namespace {

// Handshake messages are cut to fit a datagram on an Ethernet link with the
// IPv6 and UDP headers and our prefix.
constexpr long handshake_mtu = 1400;
// Records received but not yet read stay in the read BIO; a peer packing many
// messages into each datagram must not make it grow without end.
constexpr size_t max_backlog = 8 * DTLS_Max_Datagram;
constexpr size_t record_header_size = 13;
constexpr uint8_t record_application_data = 23;

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

const tOneNet_Keys& KeysOf(SSL* ssl) { return *static_cast<const tOneNet_Keys*>(SSL_get_app_data(ssl)); }

unsigned int PSK_client_callback(SSL* ssl, const char* /*hint*/, char* identity, unsigned int max_identity_len,
                                 unsigned char* psk, unsigned int max_psk_len) {
  const size_t identity_len = std::strlen(OneNet_PSK_Identity) + 1;
  if (max_psk_len < tOneNet_Keys::key_len || max_identity_len < identity_len) {
    PrintLine("OneNet: PSK length error");
    return 0;
  }
  std::memcpy(identity, OneNet_PSK_Identity, identity_len);
  std::memcpy(psk, KeysOf(ssl).private_key, tOneNet_Keys::key_len);
  return tOneNet_Keys::key_len;
}

// Any identity: the key alone decides.
unsigned int PSK_server_callback(SSL* ssl, const char* /*identity*/, unsigned char* psk, unsigned int max_psk_len) {
  if (max_psk_len < tOneNet_Keys::key_len) {
    PrintLine("OneNet: PSK length error");
    return 0;
  }
  std::memcpy(psk, KeysOf(ssl).private_key, tOneNet_Keys::key_len);
  return tOneNet_Keys::key_len;
}

// A server SSL object serves one peer, so one random cookie per object
// proves the client can receive at its address.
int dtls_cookie_gen(SSL* ssl, unsigned char* cookie, unsigned int* cookie_len) {
  const auto* own = static_cast<const unsigned char*>(SSL_get_ex_data(ssl, DTLSCookieIndex()));
  if (own == nullptr) {
    PrintLine("OneNet: Failed to get cookie by idx");
    return 0;
  }
  std::memcpy(cookie, own, DEFAULT_COOKIE_LENGTH);
  *cookie_len = DEFAULT_COOKIE_LENGTH;
  return 1;
}

int dtls_cookie_verify(SSL* ssl, const unsigned char* cookie, unsigned int cookie_len) {
  const auto* own = static_cast<const unsigned char*>(SSL_get_ex_data(ssl, DTLSCookieIndex()));
  if (own == nullptr) {
    PrintLine("OneNet: Failed to get ex_data with cookie index " + std::to_string(DTLSCookieIndex()));
    return 0;
  }
  if (cookie_len != DEFAULT_COOKIE_LENGTH) {
    PrintLine("OneNet: Cookie length didn't match expected");
    return 0;
  }
  if (CRYPTO_memcmp(cookie, own, DEFAULT_COOKIE_LENGTH) != 0) {
    PrintLine("OneNet: Cookie on client didn't match");
    return 0;
  }
  return 1;
}

void CookieNew(void* /*parent*/, void* /*ptr*/, CRYPTO_EX_DATA* ad, int idx, long /*argl*/, void* /*argp*/) {
  auto* cookie = static_cast<unsigned char*>(OPENSSL_malloc(DEFAULT_COOKIE_LENGTH));
  if (cookie == nullptr) {
    PrintLine("OneNet: Failed to allocate for cookie");
    return;
  }
  if (RAND_bytes(cookie, DEFAULT_COOKIE_LENGTH) != 1) {
    PrintLine("OneNet: Failed to generate random bytes for cookie");
    OPENSSL_free(cookie);
    return;
  }
  if (CRYPTO_set_ex_data(ad, idx, cookie) != 1) {
    PrintLine("OneNet: Failed to set cookie");
    OPENSSL_free(cookie);
  }
}

// from_d holds the original's cookie and receives the copy's; the copy's own
// new cookie is freed first.
int CookieDup(CRYPTO_EX_DATA* to, const CRYPTO_EX_DATA* /*from*/, void** from_d, int idx, long /*argl*/,
              void* /*argp*/) {
  OPENSSL_free(CRYPTO_get_ex_data(to, idx));
  if (*from_d == nullptr) return 1;
  *from_d = OPENSSL_memdup(*from_d, DEFAULT_COOKIE_LENGTH);
  return *from_d != nullptr;
}

void CookieFree(void* /*parent*/, void* ptr, CRYPTO_EX_DATA* /*ad*/, int /*idx*/, long /*argl*/, void* /*argp*/) {
  OPENSSL_free(ptr);
}

// Bytes of whole records from the start of `data` to send in one datagram:
// records while they fit DEFAULT_BUF_SIZE (the first may be a full-size
// application record), and at most one application record, since the
// receiver reads one message per datagram. 0 when the first record is broken
// or too large for any datagram.
size_t WholeRecords(const uint8_t* data, size_t available) {
  size_t taken = 0;
  while (available - taken >= record_header_size) {
    const uint8_t* record = data + taken;
    const size_t size = record_header_size + Get16(record + 11);
    const size_t limit = taken == 0 ? DTLS_Max_Datagram - DTLS_Prefix_Size : DEFAULT_BUF_SIZE;
    if (size > available - taken || taken + size > limit) break;
    taken += size;
    if (record[0] == record_application_data) break;
  }
  return taken;
}

}  // namespace

void BuildDTLSPrefix(uint8_t* out, uint16_t sequence, bool from_server, uint32_t spi) {
  static constexpr uint8_t fixed[] = {'1', 'N', 'E', 'T', 0x00, 0x01};
  std::memcpy(out, fixed, sizeof(fixed));
  out[6] = static_cast<uint8_t>(sequence >> 8);
  out[7] = static_cast<uint8_t>(sequence);
  for (int i = 0; i < 4; ++i) out[8 + i] = static_cast<uint8_t>(DTLS_Encapsulation_Header_Word >> (24 - 8 * i));
  out[12] = from_server ? 0x80 : 0x00;
  out[13] = static_cast<uint8_t>(spi >> 16);
  out[14] = static_cast<uint8_t>(spi >> 8);
  out[15] = static_cast<uint8_t>(spi);
}

int DTLSCookieIndex() {
  static const int index = SSL_get_ex_new_index(0, nullptr, CookieNew, CookieDup, CookieFree);
  return index;
}

tDTLS_channel::tDTLS_channel(const tOneNet_Keys& keys) : keys_(keys) {}

tDTLS_channel::~tDTLS_channel() = default;

bool tDTLS_channel::initialize_as_client(int number) {
  PrintLine("OneNet: Initializing channel as client " + std::to_string(number));
  return Initialize(false, number);
}

bool tDTLS_channel::initialize_as_server(int number) { return Initialize(true, number); }

bool tDTLS_channel::Initialize(bool server, int number) {
  Clear();
  number_ = number;
  role_for_sent_messages = server;
  DTLSCookieIndex();  // registered before the SSL object, which then gets its cookie
  ERR_clear_error();
  std::unique_ptr<SSL_CTX, tSSLFree> ctx(SSL_CTX_new(server ? DTLS_server_method() : DTLS_client_method()));
  bool ok = ctx && SSL_CTX_set_min_proto_version(ctx.get(), DTLS1_2_VERSION) == 1 &&
            SSL_CTX_set_max_proto_version(ctx.get(), DTLS1_2_VERSION) == 1 &&
            SSL_CTX_set_cipher_list(ctx.get(), OneNet_DTLS_Ciphers) == 1;
  if (ok && server) {
    SSL_CTX_set_psk_server_callback(ctx.get(), PSK_server_callback);
    SSL_CTX_set_cookie_generate_cb(ctx.get(), dtls_cookie_gen);
    SSL_CTX_set_cookie_verify_cb(ctx.get(), dtls_cookie_verify);
  } else if (ok) {
    SSL_CTX_set_psk_client_callback(ctx.get(), PSK_client_callback);
  }
  std::unique_ptr<SSL, tSSLFree> ssl(ok ? SSL_new(ctx.get()) : nullptr);
  BIO* const rbio = ssl ? BIO_new(BIO_s_mem()) : nullptr;
  BIO* const wbio = rbio ? BIO_new(BIO_s_mem()) : nullptr;
  if (wbio == nullptr) {
    BIO_free(rbio);
    PrintLine("OneNet: Unable to set up DTLS channel " + std::to_string(number));
    return false;
  }
  // An empty BIO means "wait for the peer", not end of stream.
  BIO_set_mem_eof_return(rbio, -1);
  BIO_set_mem_eof_return(wbio, -1);
  SSL_set_bio(ssl.get(), rbio, wbio);
  SSL_set_app_data(ssl.get(), const_cast<tOneNet_Keys*>(&keys_));
  SSL_set_options(ssl.get(), SSL_OP_NO_QUERY_MTU | SSL_OP_NO_RENEGOTIATION);
  SSL_set_mtu(ssl.get(), handshake_mtu);
  if (server) {
    SSL_set_options(ssl.get(), SSL_OP_COOKIE_EXCHANGE);
    SSL_set_accept_state(ssl.get());
  } else {
    SSL_set_connect_state(ssl.get());
  }
  ctx_ = std::move(ctx);
  ssl_ = std::move(ssl);
  rbio_ = rbio;
  wbio_ = wbio;
  return true;
}

void tDTLS_channel::Clear() {
  is_ready = false;
  ssl_.reset();
  ctx_.reset();
  rbio_ = nullptr;
  wbio_ = nullptr;
}

bool tDTLS_channel::HandshakeFinished() const { return ssl_ && SSL_is_init_finished(ssl_.get()); }

bool tDTLS_channel::HandshakeStarted() const { return ssl_ && !SSL_in_before(ssl_.get()); }

int tDTLS_channel::StepHandshake() {
  if (!ssl_) return -1;
  ERR_clear_error();
  const int result = SSL_do_handshake(ssl_.get());
  if (result == 1) return 1;
  const int error = SSL_get_error(ssl_.get(), result);
  return error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE ? 0 : -1;
}

bool tDTLS_channel::CheckChannel(const tDatagramSender& send) {
  if (!ssl_ || !rbio_ || !wbio_) return false;
  char* pending = nullptr;
  const long available = BIO_get_mem_data(wbio_, &pending);
  if (available <= 0) return false;
  const size_t take = WholeRecords(reinterpret_cast<const uint8_t*>(pending), static_cast<size_t>(available));
  if (take == 0) {
    // Cannot happen with the limits SendDTLS keeps; never leave the channel stuck on it.
    PrintLine("OneNet: DTLS output too large for a datagram - dropped");
    (void)BIO_reset(wbio_);
    return false;
  }
  if (BIO_read(wbio_, out_ + DTLS_Prefix_Size, static_cast<int>(take)) != static_cast<int>(take)) return false;
  ++dtls_message_sequence_number_SEND;  // 0xFFFF wraps to 0
  BuildDTLSPrefix(out_, dtls_message_sequence_number_SEND, role_for_sent_messages, dtls_spi_SEND);
  send(out_, DTLS_Prefix_Size + take);
  return true;
}

int tDTLS_channel::DecryptReceivedMessage(const uint8_t* records, size_t len, int sequence, int spi, uint8_t* dest,
                                          size_t dest_size) {
  dtls_message_sequence_number_RECV = sequence;
  dtls_spi_RECV = spi;
  if (!ssl_ || !rbio_) {
    PrintLine("OneNet: SSL not initialized for channel");
    return -1;
  }
  if (len == 0) {
    PrintLine("OneNet: Empty message ignored");
    return 0;
  }
  if (BIO_ctrl_pending(rbio_) + len > max_backlog) {
    PrintLine("OneNet: DTLS backlog too long - unread records dropped");
    (void)BIO_reset(rbio_);
  }
  ERR_clear_error();
  if (len > INT_MAX || BIO_write(rbio_, records, static_cast<int>(len)) != static_cast<int>(len)) {
    PrintLine("OneNet: BIO write failed - unable to continue!!!!");
    return -1;
  }
  if (!is_ready) {
    // Ready as soon as the handshake is seen finished, also when this
    // datagram finished it: the last flight may be the last datagram for a while.
    const int step = HandshakeFinished() ? 1 : StepHandshake();
    if (step == 0) return 0;
    if (step < 0) {
      PrintLine("OneNet: SSLSTATUS_FAIL !!!!!!!!!!!!!!  ");
      // Handshake messages are not authenticated before Finished: a forged or
      // garbled one must not leave the channel dead, nor end the peer's side
      // with our alert. A fresh channel meets the peer's retransmission.
      PrintLine("OneNet: DTLS handshake failed - channel " + std::to_string(number_) + " set up again");
      Initialize(role_for_sent_messages, number_);
      return -1;
    }
    PrintLine("OneNet: SSL is finished");
    is_ready = true;
  }
  ERR_clear_error();
  const int got = SSL_read(ssl_.get(), dest, static_cast<int>(std::min<size_t>(dest_size, INT_MAX)));
  if (got > 0 && SSL_pending(ssl_.get()) > 0) {
    // The rest of the record would come out as the start of the next message.
    while (SSL_pending(ssl_.get()) > 0 && SSL_read(ssl_.get(), out_, sizeof(out_)) > 0) {
    }
    PrintLine("OneNet: Message too long - ignored");
    return 0;
  }
  if (got > 0) return got;
  const int error = SSL_get_error(ssl_.get(), got);
  if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
    PrintLine("OneNet: SSLSTATUS_WANT_IO after read complete");
    return 0;
  }
  PrintLine("OneNet: SSLSTATUS_FAIL AFTER READ");
  return -1;
}

int tDTLS_channel::SendDTLS(const uint8_t* message, size_t len, const tDatagramSender& send) {
  if (len == 0) {
    PrintLine("OneNet: Nothing to send");
    return 0;
  }
  if (!ssl_) {
    PrintLine("OneNet: SSL not initialized for channel");
    return -1;
  }
  if (len > DEFAULT_BUF_SIZE) {
    PrintLine("OneNet: Message too long - not sent");
    return -1;
  }
  ERR_clear_error();
  const int written = SSL_write(ssl_.get(), message, static_cast<int>(len));
  if (written <= 0) {
    const int error = SSL_get_error(ssl_.get(), written);
    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
      PrintLine("OneNet: SSLSTATUS_FAIL after SENDDTLS");
      is_ready = false;
      return -1;
    }
  }
  while (CheckChannel(send)) {
  }
  return 0;
}

void tDTLS_channel::Shutdown(const tDatagramSender& send) {
  if (ssl_) {
    ERR_clear_error();
    SSL_shutdown(ssl_.get());
    while (CheckChannel(send)) {
    }
  }
  is_ready = false;
}

void tDTLS_channel::Disconnect(const tDatagramSender& send) {
  if (is_ready) {
    PrintLine("OneNet: Closing peer client connection on channel " + std::to_string(number_));
    Shutdown(send);
  }
  Restart();
}

void tDTLS_channel::HandleTimeout() {
  if (!ssl_ || HandshakeFinished()) return;
  ERR_clear_error();
  DTLSv1_handle_timeout(ssl_.get());
}

tDTLS_channel* GetReadyChannel(tDTLS_channel* channel0, tDTLS_channel* channel1) {
  if (channel0 && channel0->is_ready) return channel0;
  if (channel1 && channel1->is_ready) return channel1;
  return nullptr;
}

int ProcessReceivedMessage(tDTLS_channel* channel0, tDTLS_channel* channel1, const uint8_t* datagram, size_t len,
                           bool open, uint8_t* dest, size_t dest_size, const tDatagramSender& send) {
  static constexpr size_t fixed_header_size = 8;
  if (len == 12 && datagram[9] == 129) {
    PrintLine("OneNet: KEEP ALIVE NOT HANDLED!!!!!!!!!!!!");
    return 0;
  }
  if (len == 12 && datagram[9] == 130) {
    PrintLine("OneNet: KEEP ALIVE REQUEST NOT HANDLED!!!!!!!!!!!!");
    return 0;
  }
  if (len < DTLS_Prefix_Size) {
    PrintLine("OneNet: Short message ignored");
    return 0;
  }
  // The peer's server side talks to our client channel and the other way round.
  const bool from_server = datagram[12] != 0;
  tDTLS_channel* const channel = from_server ? channel0 : channel1;
  if (channel == nullptr) {
    PrintLine(std::string("OneNet: Channel not initialized to receive role ") + (from_server ? "1" : "0"));
    return 0;
  }
  if (std::memcmp(datagram, "1NET", 4) != 0) {
    PrintLine("OneNet: NON-ONENET MESSAGE IGNORED");
    return 0;
  }
  // Our client side starts when we connect, never on a record that comes in:
  // a stray one (the close alert of a channel the peer dropped) would open a
  // second channel the peer check then closes again, and so on.
  if (!open && !channel->role_for_sent_messages && !channel->HandshakeStarted()) {
    PrintLine("OneNet: Datagram for client channel before its handshake - ignored");
    return 0;
  }
  if (open) {
    const size_t size = len - fixed_header_size;
    if (size > dest_size) {
      PrintLine("OneNet: Message ignored - bad length");
      return 0;
    }
    std::memcpy(dest, datagram + fixed_header_size, size);
    return static_cast<int>(size);
  }
  const int spi = datagram[13] << 16 | datagram[14] << 8 | datagram[15];
  const int got = channel->DecryptReceivedMessage(datagram + DTLS_Prefix_Size, len - DTLS_Prefix_Size,
                                                  Get16(datagram + 6), spi, dest, dest_size);
  if (got <= 0) {
    // Handshake replies leave here.
    if (!channel->HandshakeFinished()) channel->StepHandshake();
    channel->CheckChannel(send);
  }
  return got;
}
