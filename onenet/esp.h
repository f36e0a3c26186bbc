#pragma once
// Multicast protection on OneNet: AES-256-GCM blocks under a group key, the
// gateway's own group security associations (SAs) with their re-key rule, and
// the SA messages sent to peers. No sockets here: the functions take and
// return bytes, the gateway sends them.
//
// Re-key announcement: one Data_Security_SA_Parameters header of length 28
// holding the group address, the NEW SA's SPI, an SQN of 0 and the NEW key,
// multicast while the old SA is still in use. Receivers that parse the 24/28
// layouts learn the new SA before the switch; tESP_PeerSA keeps the SA it
// replaces beside it and picks the key by the SPI of each block, so the
// datagrams still sealed with the old SA open during the overlap.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "core/timer.h"

using tIPv6Address = std::array<uint8_t, 16>;
using tGroupKey = std::array<uint8_t, 32>;

// An IPv6 address and UDP port (host order), as they enter the AAD.
struct tIPv6Endpoint {
  tIPv6Address address{};
  uint16_t port = 0;
};

// ff02::160, the OneNet multicast group.
constexpr tIPv6Address OneNet_Group_Address = {0xff, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x60};

constexpr size_t ESP_Tag_Size = 16;
constexpr size_t ESP_IV_Size = 8;
constexpr size_t ESP_AAD_Size = 44;
// Fixed header, ESP header word, SPI, SQN and tag ahead of the ciphertext.
constexpr size_t ESP_Datagram_Overhead = 36;
// SPI, SQN and tag after the ESP header word.
constexpr size_t ESP_Block_Fields_Size = 24;
constexpr size_t OneNet_Max_Datagram = 2048;

constexpr uint32_t ESP_Header_Word = 0x4088000C;
constexpr uint32_t SA_Request_Header_Word = 0x40890004;
constexpr size_t SA_Request_Size = 20;
// Header word of the SA parameters: length 24 without an SQN, 28 with one.
constexpr uint32_t SA_Parameters_Header_Word_24 = 0x408A0018;
constexpr uint32_t SA_Parameters_Header_Word_28 = 0x408A001C;
constexpr size_t SA_Parameters_Max_Size = 60;

constexpr uint32_t ReKey_SQN_Threshold = 0xFFFFF000;
constexpr int ReKey_Resend_Time_ms = 1200;

struct tESP_IV {
  std::array<uint8_t, ESP_IV_Size> bytes{};
  void set_IV(uint32_t SPI, uint32_t SQN);
};

// Source, destination, both ports, then the fixed header with the datagram's sequence number.
struct tESP_AAD {
  std::array<uint8_t, ESP_AAD_Size> bytes{};
  void set_AAD(const tIPv6Endpoint& source, const tIPv6Endpoint& destination, uint16_t sequence);
};

// AES-256-GCM with an 8-byte IV and a 16-byte tag. The two OpenSSL contexts
// are made once and re-keyed per call, so sealing and opening do not allocate.
class tAES256GCM {
 public:
  tAES256GCM();
  ~tAES256GCM();
  tAES256GCM(const tAES256GCM&) = delete;
  tAES256GCM& operator=(const tAES256GCM&) = delete;

  // Both return the output length (= input length), or -1 on failure; a
  // wrong tag is a failure. `out` holds at least in.size() bytes and may be
  // the same memory as `in`.
  int Encrypt(std::span<const uint8_t> in, std::span<const uint8_t> aad, const tGroupKey& key, const tESP_IV& iv,
              uint8_t* out, std::array<uint8_t, ESP_Tag_Size>& tag);
  int Decrypt(std::span<const uint8_t> in, std::span<const uint8_t> aad, const std::array<uint8_t, ESP_Tag_Size>& tag,
              const tGroupKey& key, const tESP_IV& iv, uint8_t* out);

 private:
  struct tContexts;
  std::unique_ptr<tContexts> contexts_;
};

// One group SA. Each construction advances the SPI kept in
// "<home>/gsa_sa_spi", so SPIs differ across restarts.
struct tGSA_Data_Security_SA {
  tGSA_Data_Security_SA();
  tGroupKey group_key{};
  uint32_t SPI = 0;
  uint32_t next_SQN = 0;
};

// The gateway's SA in use and, during a re-key, the one being introduced.
class tGSA_Data_Security_SA_Manager {
 public:
  // first_SQN: where the first SA starts counting (0; tests start near the threshold).
  explicit tGSA_Data_Security_SA_Manager(uint32_t first_SQN = 0);

  uint32_t get_SPI() const { return current_.SPI; }
  const tGroupKey& CurrentKey() const { return current_.group_key; }
  // The next SQN of the SA in use, applying the re-key rule first: from the
  // threshold on, a new SA is made and announced; it is announced again each
  // time the 1200 ms timer runs out, and the fourth run-out switches to it.
  // Call it before get_SPI and CurrentKey for one datagram: it may switch.
  uint32_t get_SQN();

  // True once per due announcement; the caller then multicasts
  // BuildNewSAAnnouncement() after the datagram it was sealing.
  bool TakeAnnouncementDue();
  const tGSA_Data_Security_SA* NewSA() const { return new_ ? &*new_ : nullptr; }
  bool last_SQN_valid() const { return last_SQN_valid_; }
  uint32_t last_SQN() const { return last_SQN_; }
  bool ReKeyStarted() const { return new_.has_value(); }

 private:
  void SwitchToNew();

  tGSA_Data_Security_SA current_;
  std::optional<tGSA_Data_Security_SA> new_;
  bool last_SQN_valid_ = false;
  uint32_t last_SQN_ = 0;
  tTimer rekey_timer_{std::chrono::milliseconds(ReKey_Resend_Time_ms)};
  int rekey_count_ = 0;
  bool announcement_due_ = false;
};

// Made when OneNet starts (it reads the SPI file under the home directory).
extern std::optional<tGSA_Data_Security_SA_Manager> GSA_SA_Manager;

// Seals the OneNet message `message` (its extension headers) into the ESP
// datagram in `out`: fixed header with `sequence`, 0x4088000C, SPI, SQN, tag,
// ciphertext. Returns the datagram's length, 0 when it cannot be built.
size_t SealESP(tAES256GCM& gcm, tGSA_Data_Security_SA_Manager& manager, std::span<const uint8_t> message,
               const tIPv6Endpoint& source, const tIPv6Endpoint& group, uint16_t sequence, std::span<uint8_t> out);

// What the gateway knows of one peer's group SA, fed by its SA parameters.
struct tESP_PeerKey {
  uint32_t SPI = 0;
  tGroupKey key{};
  uint32_t last_SQN = 0;  // highest SQN opened under this SA
};
struct tESP_PeerSA {
  bool valid = false;
  tIPv6Address group_address{};
  uint32_t SQN = 0;  // the SQN the peer last announced
  tESP_PeerKey current;
  std::optional<tESP_PeerKey> previous;  // the SA a re-key replaces, while blocks under it may still come

  // From a Data_Security_SA_Parameters header: the address and key come
  // together (length above 8), the SQN with length above 24. Another SA
  // (SPI or key) moves the current one to `previous`; its SQN mark starts at
  // the announced SQN.
  void Store(uint32_t SPI, std::optional<uint32_t> announced_SQN, const tIPv6Address* address, const tGroupKey* key);
};

// Opens the ESP block that starts at `block` (just past the ESP header word)
// in message[0, len): the plaintext replaces the message from offset 0.
// Returns its length, or nothing after printing why (no valid SA, truncated
// block, failed tag). The key is the one whose SPI the block names (the
// current or the replaced SA). An SQN below the highest opened under that SA
// prints the SQN error line and is still delivered.
std::optional<size_t> OpenESP(tAES256GCM& gcm, tESP_PeerSA& peer, std::span<uint8_t> message, size_t block,
                              const tIPv6Endpoint& sender, const tIPv6Endpoint& group, uint16_t sequence);

// The SA request: 0x40890004 and the group address. Returns its 20 bytes' length.
size_t BuildSARequest(std::span<uint8_t, SA_Request_Size> out);
// The answer to an SA request: length 24 while no SQN was handed out, else 28
// with an SQN from get_SQN. Prints "OneNet: Sending GSA SA:  " and whether
// an SQN is held. Returns the bytes written.
size_t BuildSAResponse(tGSA_Data_Security_SA_Manager& manager, std::span<uint8_t, SA_Parameters_Max_Size> out);
// The re-key announcement (see the top of this file); 0 outside a re-key.
size_t BuildNewSAAnnouncement(const tGSA_Data_Security_SA_Manager& manager,
                              std::span<uint8_t, SA_Parameters_Max_Size> out);
