#include "onenet/esp.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "core/console.h"
#include "platform/paths.h"

std::optional<tGSA_Data_Security_SA_Manager> GSA_SA_Manager;

namespace {

constexpr uint8_t Fixed_Header_Start[6] = {'1', 'N', 'E', 'T', 0x00, 0x01};
constexpr const char* SPI_File = "gsa_sa_spi";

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
  if (!file) PrintLine("OneNet: Unable to save GSA SA SPI");
  return next;
}

// Group address, SPI, optional SQN and key after the header word.
size_t PutSAParameters(uint32_t SPI, std::optional<uint32_t> SQN, const tGroupKey& key,
                       std::span<uint8_t, SA_Parameters_Max_Size> out) {
  uint8_t* at = out.data();
  Put32(at, SQN ? SA_Parameters_Header_Word_28 : SA_Parameters_Header_Word_24);
  at = std::copy(OneNet_Group_Address.begin(), OneNet_Group_Address.end(), at + 4);
  Put32(at, SPI);
  at += 4;
  if (SQN) {
    Put32(at, *SQN);
    at += 4;
  }
  at = std::copy(key.begin(), key.end(), at);
  return static_cast<size_t>(at - out.data());
}

}  // namespace

void tESP_IV::set_IV(uint32_t SPI, uint32_t SQN) {
  Put32(bytes.data(), SPI);
  Put32(bytes.data() + 4, SQN);
}

void tESP_AAD::set_AAD(const tIPv6Endpoint& source, const tIPv6Endpoint& destination, uint16_t sequence) {
  uint8_t* at = std::copy(source.address.begin(), source.address.end(), bytes.data());
  at = std::copy(destination.address.begin(), destination.address.end(), at);
  Put16(at, source.port);
  Put16(at + 2, destination.port);
  at = std::copy(std::begin(Fixed_Header_Start), std::end(Fixed_Header_Start), at + 4);
  Put16(at, sequence);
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
                        const tESP_IV& iv, uint8_t* out, std::array<uint8_t, ESP_Tag_Size>& tag) {
  EVP_CIPHER_CTX* const context = contexts_->encrypt.get();
  int length = 0;
  int final_length = 0;
  if (!context || in.size() > OneNet_Max_Datagram ||
      EVP_EncryptInit_ex(context, nullptr, nullptr, key.data(), iv.bytes.data()) != 1 ||
      EVP_EncryptUpdate(context, nullptr, &length, aad.data(), static_cast<int>(aad.size())) != 1 ||
      EVP_EncryptUpdate(context, out, &length, in.data(), static_cast<int>(in.size())) != 1 ||
      EVP_EncryptFinal_ex(context, out + length, &final_length) != 1 ||
      EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_GET_TAG, static_cast<int>(ESP_Tag_Size), tag.data()) != 1) {
    return -1;
  }
  return length + final_length;
}

int tAES256GCM::Decrypt(std::span<const uint8_t> in, std::span<const uint8_t> aad,
                        const std::array<uint8_t, ESP_Tag_Size>& tag, const tGroupKey& key, const tESP_IV& iv,
                        uint8_t* out) {
  EVP_CIPHER_CTX* const context = contexts_->decrypt.get();
  int length = 0;
  int final_length = 0;
  // OpenSSL takes the expected tag through a non-const pointer; it only reads it.
  std::array<uint8_t, ESP_Tag_Size> expected = tag;
  if (!context || in.size() > OneNet_Max_Datagram ||
      EVP_DecryptInit_ex(context, nullptr, nullptr, key.data(), iv.bytes.data()) != 1 ||
      EVP_DecryptUpdate(context, nullptr, &length, aad.data(), static_cast<int>(aad.size())) != 1 ||
      EVP_DecryptUpdate(context, out, &length, in.data(), static_cast<int>(in.size())) != 1 ||
      EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_TAG, static_cast<int>(ESP_Tag_Size), expected.data()) != 1 ||
      EVP_DecryptFinal_ex(context, out + length, &final_length) != 1) {
    return -1;
  }
  return length + final_length;
}

tGSA_Data_Security_SA::tGSA_Data_Security_SA() : group_key(RandomBytes<32>()), SPI(NextSPI()) {}

tGSA_Data_Security_SA_Manager::tGSA_Data_Security_SA_Manager(uint32_t first_SQN) { current_.next_SQN = first_SQN; }

void tGSA_Data_Security_SA_Manager::SwitchToNew() {
  current_ = *new_;
  new_.reset();
  announcement_due_ = false;
}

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
  last_SQN_ = current_.next_SQN++;
  last_SQN_valid_ = true;
  return last_SQN_;
}

bool tGSA_Data_Security_SA_Manager::TakeAnnouncementDue() { return std::exchange(announcement_due_, false); }

size_t SealESP(tAES256GCM& gcm, tGSA_Data_Security_SA_Manager& manager, std::span<const uint8_t> message,
               const tIPv6Endpoint& source, const tIPv6Endpoint& group, uint16_t sequence, std::span<uint8_t> out) {
  const size_t size = ESP_Datagram_Overhead + message.size();
  if (size > out.size() || size > OneNet_Max_Datagram) {
    PrintLine("OneNet: Error encrypting ESP message");
    return 0;
  }
  // SQN first: it may switch the SA, and SPI and key must be those of the same SA.
  const uint32_t SQN = manager.get_SQN();
  const uint32_t SPI = manager.get_SPI();
  tESP_IV iv;
  iv.set_IV(SPI, SQN);
  tESP_AAD aad;
  aad.set_AAD(source, group, sequence);
  std::array<uint8_t, ESP_Tag_Size> tag{};
  if (gcm.Encrypt(message, aad.bytes, manager.CurrentKey(), iv, out.data() + ESP_Datagram_Overhead, tag) < 0) {
    PrintLine("OneNet: Error encrypting ESP message");
    return 0;
  }
  uint8_t* at = std::copy(std::begin(Fixed_Header_Start), std::end(Fixed_Header_Start), out.data());
  Put16(at, sequence);
  Put32(at + 2, ESP_Header_Word);
  Put32(at + 6, SPI);
  Put32(at + 10, SQN);
  std::copy(tag.begin(), tag.end(), at + 14);
  return size;
}

void tESP_PeerSA::Store(uint32_t SPI, std::optional<uint32_t> announced_SQN, const tIPv6Address* address,
                        const tGroupKey* key) {
  if (announced_SQN) SQN = *announced_SQN;
  if (!key) {
    current.SPI = SPI;
    return;
  }
  if (address) group_address = *address;
  const bool other_SA = !valid || current.SPI != SPI || current.key != *key;
  if (valid && other_SA) previous = current;
  if (other_SA) current.last_SQN = announced_SQN.value_or(0);
  current.SPI = SPI;
  current.key = *key;
  valid = true;
}

std::optional<size_t> OpenESP(tAES256GCM& gcm, tESP_PeerSA& peer, std::span<uint8_t> message, size_t block,
                              const tIPv6Endpoint& sender, const tIPv6Endpoint& group, uint16_t sequence) {
  if (!peer.valid) {
    PrintLine("OneNet: ESP SA not valid");
    return std::nullopt;
  }
  if (block > message.size() || message.size() - block < ESP_Block_Fields_Size) {
    PrintLine("OneNet: Unable to decrypt ESP block");
    return std::nullopt;
  }
  const uint8_t* const fields = message.data() + block;
  const uint32_t SPI = Get32(fields);
  const uint32_t SQN = Get32(fields + 4);
  std::array<uint8_t, ESP_Tag_Size> tag{};
  std::copy_n(fields + 8, ESP_Tag_Size, tag.begin());
  const bool replaced_SA = peer.current.SPI != SPI && peer.previous && peer.previous->SPI == SPI;
  tESP_PeerKey& key = replaced_SA ? *peer.previous : peer.current;
  tESP_IV iv;
  iv.set_IV(SPI, SQN);
  tESP_AAD aad;
  aad.set_AAD(sender, group, sequence);
  const std::span<uint8_t> ciphertext = message.subspan(block + ESP_Block_Fields_Size);
  // In place, then moved to the front.
  const int length = gcm.Decrypt(ciphertext, aad.bytes, tag, key.key, iv, ciphertext.data());
  if (length < 0) {
    PrintLine("OneNet: Unable to decrypt ESP block");
    return std::nullopt;
  }
  // Checked once authentic, so a forged block cannot raise the mark.
  if (SQN < key.last_SQN) {
    PrintLine("OneNet: Multicast SQN error:   last = " + std::to_string(key.last_SQN) +
              " received = " + std::to_string(SQN));
  }
  key.last_SQN = std::max(key.last_SQN, SQN);
  std::memmove(message.data(), ciphertext.data(), static_cast<size_t>(length));
  return static_cast<size_t>(length);
}

size_t BuildSARequest(std::span<uint8_t, SA_Request_Size> out) {
  Put32(out.data(), SA_Request_Header_Word);
  std::copy(OneNet_Group_Address.begin(), OneNet_Group_Address.end(), out.data() + 4);
  return SA_Request_Size;
}

size_t BuildSAResponse(tGSA_Data_Security_SA_Manager& manager, std::span<uint8_t, SA_Parameters_Max_Size> out) {
  const bool with_SQN = manager.last_SQN_valid();
  PrintLine(std::string("OneNet: Sending GSA SA:  ") + (with_SQN ? "1" : "0"));
  // SQN first: it may switch the SA.
  const std::optional<uint32_t> SQN = with_SQN ? std::optional<uint32_t>(manager.get_SQN()) : std::nullopt;
  return PutSAParameters(manager.get_SPI(), SQN, manager.CurrentKey(), out);
}

size_t BuildNewSAAnnouncement(const tGSA_Data_Security_SA_Manager& manager,
                              std::span<uint8_t, SA_Parameters_Max_Size> out) {
  const tGSA_Data_Security_SA* const announced = manager.NewSA();
  if (!announced) return 0;
  return PutSAParameters(announced->SPI, announced->next_SQN, announced->group_key, out);
}
