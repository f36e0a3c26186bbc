/*
 * Builds and opens OneNet's AES-256-GCM protected multicast blocks, and runs the gateway's group
 * security associations. SealESP takes an SQN from the manager before it reads the SPI and key. It
 * builds the IV from SPI and SQN and the AAD from the endpoints and the fixed-header sequence,
 * then encrypts through tAES256GCM's reusable contexts. OpenESP reverses this in place for a peer:
 * it picks the current or replaced key by SPI, then applies tESP_PeerKey's sliding replay window.
 * Every new SA reads and rewrites the saved SPI file, and all SA messages are built through
 * SAParameters.
 */
#include "onenet/esp.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "core/console.h"
#include "platform/paths.h"

// Empty until OneNet starts; building the manager default-constructs its current SA, which reads
// and rewrites the SPI file.
std::optional<tGSA_Data_Security_SA_Manager> GSA_SA_Manager;

namespace {

constexpr const char* SPI_File = "gsa_sa_spi";

// Big-endian: 0x1234 is stored as 0x12, 0x34; Put32 writes the high half first, so Get32 reverses
// Put32.
void Put16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value >> 8);
  at[1] = static_cast<uint8_t>(value);
}

void Put32(uint8_t* at, uint32_t value) {
  Put16(at, static_cast<uint16_t>(value >> 16));
  Put16(at + 2, static_cast<uint16_t>(value));
}

uint32_t Get32(const uint8_t* at) {
  return (uint32_t{at[0]} << 24) | (uint32_t{at[1]} << 16) | (uint32_t{at[2]} << 8) | uint32_t{at[3]};
}

// Random bytes from OpenSSL; its generator failing leaves a line and zeros.
template <size_t N>
std::array<uint8_t, N> RandomBytes() {
  std::array<uint8_t, N> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(N)) != 1) PrintLine("OneNet: Unable to get random bytes");
  return bytes;
}

// Trailing CR and spaces are cut before parsing. Anything but a whole unsigned decimal number
// gives nullopt, such as "12x", "-1", an empty line or a value beyond 32 bits.
std::optional<uint32_t> ReadSavedSPI() {
  std::ifstream file(HomeFile(SPI_File));
  std::string text;
  if (!file || !std::getline(file, text)) return std::nullopt;
  while (!text.empty() && (text.back() == '\r' || text.back() == ' ')) text.pop_back();
  uint32_t spi = 0;
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, spi);
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  return spi;
}

// Returns the saved value plus one, or a random start plus one when nothing is saved, and writes
// it back so the next SA continues from it, even after a restart. Worked: saved 41 gives 42; saved
// 0xFFFF gives 0, as does any start at or above 0xFFFF.
uint32_t NextSPI() {
  std::optional<uint32_t> spi = ReadSavedSPI();
  if (!spi) {
    const auto bytes = RandomBytes<4>();
    spi = Get32(bytes.data());
    PrintLine("OneNet: No saved GSA SA SPI found");
  }
  const uint32_t next = *spi < 0xFFFF ? *spi + 1 : 0;
  std::ofstream file(HomeFile(SPI_File), std::ios::trunc);
  file << next << "\n";
  file.flush();
  // A failed write is only reported; the SPI is returned all the same.
  if (!file) PrintLine("OneNet: Unable to save GSA SA SPI");
  return next;
}

}  // namespace

// Group address and key always go in; the SQN only when one is given, which selects the 28-byte
// layout over the 24-byte one.
tOneNet_SA_Parameters SAParameters(const tGSA_Data_Security_SA& sa, std::optional<uint32_t> SQN) {
  tOneNet_SA_Parameters parameters;
  parameters.has_group = true;
  std::copy(std::begin(OneNet_Group_Address), std::end(OneNet_Group_Address), parameters.group_address);
  parameters.SPI = sa.SPI;
  parameters.has_SQN = SQN.has_value();
  parameters.SQN = SQN.value_or(0);
  std::copy(sa.group_key.begin(), sa.group_key.end(), parameters.group_key);
  return parameters;
}

// SPI 5 with SQN 7 gives 00 00 00 05 00 00 00 07, so under one key an IV repeats only if an SQN
// does.
void tESP_IV::set_IV(uint32_t SPI, uint32_t SQN) {
  Put32(bytes.data(), SPI);
  Put32(bytes.data() + 4, SQN);
}

// The addresses fill 32 bytes and the ports 4; the magic, version 1 and sequence fill the rest of
// the 44. Sender and receiver must build identical bytes, otherwise the GCM tag does not match.
void tESP_AAD::set_AAD(const tIPv6Endpoint& source, const tIPv6Endpoint& destination, uint16_t sequence) {
  uint8_t* at = std::copy(source.address.begin(), source.address.end(), bytes.data());
  at = std::copy(destination.address.begin(), destination.address.end(), at);
  Put16(at, source.port);
  Put16(at + 2, destination.port);
  // at + 4 steps over the two ports, which were written without moving at.
  at = std::copy(std::begin(OneNet_Fixed_Header_Magic), std::end(OneNet_Fixed_Header_Magic), at + 4);
  Put16(at, 1);  // version
  Put16(at + 2, sequence);
}

struct tAES256GCM::tContexts {
  struct tFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
  };
  using tContext = std::unique_ptr<EVP_CIPHER_CTX, tFree>;

  // The cipher and the 8-byte IV length are set once; later inits pass only key and IV.
  static tContext Make(bool encrypt) {
    tContext context(EVP_CIPHER_CTX_new());
    if (!context || EVP_CipherInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypt) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(ESP_IV_Size), nullptr) != 1) {
      PrintLine("OneNet: Unable to set up AES-256-GCM");
      // A null context makes every Encrypt or Decrypt call return -1.
      return nullptr;
    }
    return context;
  }

  tContext encrypt = Make(true);
  tContext decrypt = Make(false);
};

tAES256GCM::tAES256GCM() : contexts_(std::make_unique<tContexts>()) {}
tAES256GCM::~tAES256GCM() = default;

int tAES256GCM::Encrypt(std::span<const uint8_t> in, std::span<const uint8_t> aad, const tGroupKey& key,
                        const tESP_IV& iv, uint8_t* out, uint8_t (&tag)[OneNet_ESP_Tag_Size]) {
  EVP_CIPHER_CTX* const context = contexts_->encrypt.get();
  int length = 0;
  int final_length = 0;
  // Only key and IV are re-initialised on the prepared context. The AAD goes in with a null
  // output, then the plaintext. Final must run before the tag can be read. length is overwritten
  // by the plaintext update, so the result counts ciphertext only.
  if (!context || in.size() > max_message_size ||
      EVP_EncryptInit_ex(context, nullptr, nullptr, key.data(), iv.bytes.data()) != 1 ||
      EVP_EncryptUpdate(context, nullptr, &length, aad.data(), static_cast<int>(aad.size())) != 1 ||
      EVP_EncryptUpdate(context, out, &length, in.data(), static_cast<int>(in.size())) != 1 ||
      EVP_EncryptFinal_ex(context, out + length, &final_length) != 1 ||
      EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_GET_TAG, OneNet_ESP_Tag_Size, tag) != 1) {
    return -1;
  }
  return length + final_length;
}

int tAES256GCM::Decrypt(std::span<const uint8_t> in, std::span<const uint8_t> aad, const uint8_t* tag,
                        const tGroupKey& key, const tESP_IV& iv, uint8_t* out) {
  EVP_CIPHER_CTX* const context = contexts_->decrypt.get();
  int length = 0;
  int final_length = 0;
  // OpenSSL takes the expected tag through a non-const pointer; it only reads it.
  uint8_t expected[OneNet_ESP_Tag_Size];
  std::copy_n(tag, OneNet_ESP_Tag_Size, expected);
  // The expected tag is set before Final, which does the comparison. A mismatch makes Final fail
  // and the call return -1, while out already holds the decrypted bytes, so callers must ignore
  // out after -1.
  if (!context || in.size() > max_message_size ||
      EVP_DecryptInit_ex(context, nullptr, nullptr, key.data(), iv.bytes.data()) != 1 ||
      EVP_DecryptUpdate(context, nullptr, &length, aad.data(), static_cast<int>(aad.size())) != 1 ||
      EVP_DecryptUpdate(context, out, &length, in.data(), static_cast<int>(in.size())) != 1 ||
      EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_TAG, OneNet_ESP_Tag_Size, expected) != 1 ||
      EVP_DecryptFinal_ex(context, out + length, &final_length) != 1) {
    return -1;
  }
  return length + final_length;
}

// Members are built in declaration order, key then SPI, so each SA costs 32 random bytes plus one
// read and one write of the SPI file.
tGSA_Data_Security_SA::tGSA_Data_Security_SA() : group_key(RandomBytes<32>()), SPI(NextSPI()) {}

// current_ already has a fresh key and SPI by this point; only its starting SQN is set here.
tGSA_Data_Security_SA_Manager::tGSA_Data_Security_SA_Manager(uint32_t first_SQN) { current_.next_SQN = first_SQN; }

// The adopted SA keeps its own next_SQN, 0 as made in get_SQN, so counting restarts. A pending
// announcement is dropped because its SA is now current.
void tGSA_Data_Security_SA_Manager::SwitchToNew() {
  current_ = *new_;
  new_.reset();
  announcement_due_ = false;
}

// Worked: once next_SQN reaches 0xFFFFF000, a new SA is made and due. The next three timer
// run-outs find rekey_count_ at 0, 1 and 2 and re-announce. The run-out that finds 3 switches. The
// timer is read only inside get_SQN, so without traffic the switch waits.
uint32_t tGSA_Data_Security_SA_Manager::get_SQN() {
  if (!new_) {
    if (current_.next_SQN >= ReKey_SQN_Threshold) {
      new_.emplace();
      rekey_count_ = 0;
      announcement_due_ = true;
      rekey_timer_.Reset();
    }
  } else if (rekey_timer_.ReadyReset()) {
    // Spaced by the timer, so peers that miss one announcement get the next.
    if (rekey_count_++ > 2) {
      SwitchToNew();
    } else {
      announcement_due_ = true;
    }
  }
  // The last SQN of an SA is never handed out twice: the switch comes early
  // rather than an IV repeating under one key.
  if (new_ && current_.next_SQN == UINT32_MAX) SwitchToNew();
  // From the first call on, last_SQN_valid_ stays true, which makes AddSAResponse choose the
  // 28-byte layout.
  last_SQN_ = current_.next_SQN++;
  last_SQN_valid_ = true;
  return last_SQN_;
}

// Reading and clearing together sends each due announcement once.
bool tGSA_Data_Security_SA_Manager::TakeAnnouncementDue() { return std::exchange(announcement_due_, false); }

bool SealESP(tAES256GCM& gcm, tGSA_Data_Security_SA_Manager& manager, std::span<const uint8_t> message,
             const tIPv6Endpoint& source, const tIPv6Endpoint& group, uint16_t sequence, tOneNet_Message& out) {
  // The datagram is the ciphertext, as long as the message, plus the fixed overhead, so both sizes
  // must fit max_message_size.
  const int size = ESP_Datagram_Overhead + static_cast<int>(message.size());
  if (message.size() > max_message_size || size > max_message_size) {
    PrintLine("OneNet: Error encrypting ESP message");
    return false;
  }
  // SQN first: it may switch the SA, and SPI and key must be those of the same SA.
  const uint32_t SQN = manager.get_SQN();
  const uint32_t SPI = manager.get_SPI();
  tESP_IV iv;
  iv.set_IV(SPI, SQN);
  tESP_AAD aad;
  aad.set_AAD(source, group, sequence);
  uint8_t tag[OneNet_ESP_Tag_Size];
  out.Clear();
  // The ciphertext is written at offset ESP_Datagram_Overhead. This leaves the front for the two
  // headers added after encryption, once the tag is known.
  if (gcm.Encrypt(message, aad.bytes, manager.CurrentKey(), iv, out.buffer + ESP_Datagram_Overhead, tag) < 0) {
    PrintLine("OneNet: Error encrypting ESP message");
    return false;
  }
  out.AddFixedHeader(sequence);
  out.AddESPHeader(SPI, SQN, tag);
  // Both index and len cover the full datagram.
  out.index = out.len = size;
  return true;
}

// Length-8 parameters carry only an SPI, which is stored without touching the key, the replay mark
// or validity. A full header naming another SPI or key moves the old SA to previous only if one
// was valid. It also restarts the mark at the announced SQN, or 0, and clears the window. The same
// SA announced again leaves the mark alone.
void tESP_PeerSA::Store(const tOneNet_SA_Parameters& sa) {
  if (sa.has_SQN) SQN = sa.SQN;
  if (!sa.has_group) {
    current.SPI = sa.SPI;
    return;
  }
  tGroupKey key;
  std::copy(std::begin(sa.group_key), std::end(sa.group_key), key.begin());
  const bool other_SA = !valid || current.SPI != sa.SPI || current.key != key;
  if (valid && other_SA) previous = current;
  if (other_SA) {
    current.last_SQN = sa.has_SQN ? sa.SQN : 0;
    current.seen = 0;
  }
  std::copy(std::begin(sa.group_address), std::end(sa.group_address), group_address.begin());
  current.SPI = sa.SPI;
  current.key = key;
  valid = true;
}

tOneNet_ESP_Result OpenESP(tAES256GCM& gcm, tESP_PeerSA& peer, tOneNet_ESP_Block& block, const tIPv6Endpoint& sender,
                           const tIPv6Endpoint& group) {
  if (!peer.valid) return tOneNet_ESP_Result::sa_not_valid;
  if (block.data_len < 0 || block.data_len > max_message_size) return tOneNet_ESP_Result::decrypt_failed;
  // previous is used only when the block's SPI is not the current one and equals previous's; any
  // other SPI is tried with the current key.
  const bool replaced_SA = peer.current.SPI != block.SPI && peer.previous && peer.previous->SPI == block.SPI;
  tESP_PeerKey& key = replaced_SA ? *peer.previous : peer.current;
  tESP_IV iv;
  iv.set_IV(block.SPI, block.SQN);
  tESP_AAD aad;
  aad.set_AAD(sender, group, block.fixed_header_sequence);
  const std::span<const uint8_t> ciphertext(block.data, static_cast<size_t>(block.data_len));
  // Decryption is in place; -1 never equals a non-negative data_len, so failure and a short result
  // both give decrypt_failed.
  if (gcm.Decrypt(ciphertext, aad.bytes, block.tag, key.key, iv, block.data) != block.data_len) {
    return tOneNet_ESP_Result::decrypt_failed;
  }
  // Checked once authentic, so a forged block cannot move the mark.
  if (block.SQN < key.last_SQN) {
    PrintLine("OneNet: Multicast SQN error:   last = " + std::to_string(key.last_SQN) +
              " received = " + std::to_string(block.SQN));
  }
  return key.Accept(block.SQN) ? tOneNet_ESP_Result::decrypted : tOneNet_ESP_Result::replayed;
}

// Worked: with last 100 and seen 1, SQN 103 shifts by 3, giving seen 0b1001 and last 103. SQN 101
// has age 2 with bit 2 clear, so it is taken and marked. 101 again is refused. SQN 39 has age 64
// and is refused.
bool tESP_PeerKey::Accept(uint32_t SQN) {
  if (SQN > last_SQN) {
    const uint32_t shift = SQN - last_SQN;
    seen = (shift >= ESP_Replay_Window ? 0 : seen << shift) | 1;
    last_SQN = SQN;
    return true;
  }
  const uint32_t age = last_SQN - SQN;
  if (age >= ESP_Replay_Window || (seen >> age & 1) != 0) return false;
  seen |= uint64_t{1} << age;
  return true;
}

bool AddSAResponse(tGSA_Data_Security_SA_Manager& manager, tOneNet_Message& out) {
  // with_SQN is read before get_SQN runs. The first response after start therefore carries no SQN
  // and uses none, and each later response uses up one SQN.
  const bool with_SQN = manager.last_SQN_valid();
  PrintLine(std::string("OneNet: Sending GSA SA:  ") + (with_SQN ? "1" : "0"));
  // SQN first: it may switch the SA.
  const std::optional<uint32_t> SQN = with_SQN ? std::optional<uint32_t>(manager.get_SQN()) : std::nullopt;
  return out.AddSAParameters(SAParameters(manager.Current(), SQN));
}

bool AddNewSAAnnouncement(const tGSA_Data_Security_SA_Manager& manager, tOneNet_Message& out) {
  const tGSA_Data_Security_SA* const announced = manager.NewSA();
  // The new SA's next_SQN is still 0, because nothing counts on it until the switch.
  return announced && out.AddSAParameters(SAParameters(*announced, announced->next_SQN));
}
